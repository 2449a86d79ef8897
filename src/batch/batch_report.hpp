#pragma once
// The batch's report, OUTPUT_DIR/report.tsv: a header and one row per model, in byte order, with
// tab-separated columns; the model path and the result line escaped as \\ \t \n \r and \xHH for bytes
// that are not UTF-8, so that every row is one line of valid UTF-8. And the summary on standard error.

#include "model_record.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

inline constexpr char report_header[] = "model\tstatus\tresult\tseconds\tobj_bytes\tmtl_bytes\timages\timage_bytes";

using report_row = std::vector<std::string>;  // the columns, as written

// The bytes as the report writes them.
std::string escaped(const std::string& bytes);

// The rows of an earlier report, by their model column; none when there is none.
std::map<std::string, report_row> earlier_rows(const std::string& report_file);

// The models still to convert, by their places in `models`: every one that the report does not list as
// converted, whose .obj is missing, or whose .gltf is newer than its .obj.
std::vector<std::size_t> models_to_convert(const std::vector<std::string>& models,
                                           const std::map<std::string, report_row>& earlier,
                                           const std::string& source_dir, const std::string& output_dir);

class batch_report {
public:
    batch_report(std::vector<std::string> models, std::map<std::string, report_row> earlier);

    void add(std::size_t model, const model_record& record);
    // The report as it stands: this run's rows over the earlier report's, for the models found now.
    std::string text() const;
    // The summary: the count of each outcome, the five slowest models and the first ten not converted.
    std::string summary() const;
    // Every model has a row that says it converted.
    bool all_converted() const;
    std::size_t done_now() const { return done_now_; }
    std::size_t not_converted_now() const { return not_converted_now_; }

private:
    std::vector<const report_row*> rows() const;

    std::vector<std::string> models_;
    std::map<std::string, report_row> earlier_;
    std::vector<std::optional<report_row>> now_;
    std::size_t done_now_ = 0;
    std::size_t not_converted_now_ = 0;
};

// Writes `text` into `file` whole, through a file beside it put in its place; false when it cannot.
bool write_whole(const std::string& file, const std::string& text);
