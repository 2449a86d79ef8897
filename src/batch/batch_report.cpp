/*
 * Merges the rows of an earlier report with the records of this run, and renders the result as a
 * tab-separated table and a readable summary. Rows from earlier_rows first decide, in
 * models_to_convert, what still needs work, then move into batch_report, where add fills one slot
 * per model. The table, the summary and the final verdict all read the same merged list from
 * rows(). Model paths are matched in escaped form, as the report holds them.
 */
#include "batch_report.hpp"

#include "child_process.hpp"
#include "system_text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Must agree with report_header and row_of: earlier_rows drops a line with another count, and that
// model is then converted again.
constexpr std::size_t column_count = 8;

// The length of the valid UTF-8 sequence at `at` (no overlong forms, surrogates or values past U+10FFFF),
// or 0.
std::size_t utf8_sequence(const std::string& bytes, std::size_t at) {
    // Past the end this gives 0, which no continuation range holds, so a sequence cut off by the
    // end of the text needs no separate length check.
    const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
        return byte(i) >= low && byte(i) <= high;
    };
    const unsigned first = byte(at);
    if (first >= 0xC2 && first <= 0xDF) return continuation(at + 1) ? 2 : 0;
    // The narrowed second-byte ranges do the excluding: E0 needs A0 or above, ED at most 9F
    // (surrogates lie above), F0 at least 90, F4 at most 8F. So E2 82 AC gives 3 and ED A0 80
    // gives 0.
    if (first == 0xE0) return continuation(at + 1, 0xA0) && continuation(at + 2) ? 3 : 0;
    if ((first >= 0xE1 && first <= 0xEC) || first == 0xEE || first == 0xEF)
        return continuation(at + 1) && continuation(at + 2) ? 3 : 0;
    if (first == 0xED) return continuation(at + 1, 0x80, 0x9F) && continuation(at + 2) ? 3 : 0;
    if (first == 0xF0) return continuation(at + 1, 0x90) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    if (first >= 0xF1 && first <= 0xF3)
        return continuation(at + 1) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    if (first == 0xF4) return continuation(at + 1, 0x80, 0x8F) && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    return 0;
}

// Empty columns are kept, as a failed model's row has two of them: "a\t\tb" gives three columns,
// the middle one empty.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> columns;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        columns.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return columns;
        start = tab + 1;
    }
}

report_row row_of(const model_record& record) {
    const bool converted = record.status == 0;
    return {escaped(record.model),
            std::to_string(record.status),
            escaped(utf8_from_gbk(record.line)),
            record.seconds,
            converted ? record.obj_bytes : "",
            converted ? record.mtl_bytes : "",
            converted ? record.images : "0",
            converted ? record.image_bytes : "0"};
}

const char* outcome_name(const std::string& status) {
    static const std::map<std::string, const char*> names{{"0", "converted"},     {"1", "name rejected"},
                                                          {"2", "import failed"}, {"3", "export failed"},
                                                          {"124", "timed out"}};
    const auto found = names.find(status);
    return found == names.end() ? nullptr : found->second;
}

std::string stem_of(const std::string& model) {
    return model.size() >= 5 && model.compare(model.size() - 5, 5, ".gltf") == 0 ? model.substr(0, model.size() - 5)
                                                                                   : model;
}

}  // namespace

std::string escaped(const std::string& bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        // The backslash is left out here so that it gets doubled below; otherwise a path holding
        // the two characters \t would read the same as one holding a tab.
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out += bytes[at++];
        } else if (const std::size_t length = utf8_sequence(bytes, at)) {
            out.append(bytes, at, length);
            at += length;
        } else {
            char escape[8];
            if (byte == '\\') std::snprintf(escape, sizeof escape, "\\\\");
            else if (byte == '\t') std::snprintf(escape, sizeof escape, "\\t");
            else if (byte == '\n') std::snprintf(escape, sizeof escape, "\\n");
            else if (byte == '\r') std::snprintf(escape, sizeof escape, "\\r");
            else std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
            ++at;
        }
    }
    return out;
}

std::map<std::string, report_row> earlier_rows(const std::string& report_file) {
    std::map<std::string, report_row> rows;
    std::ifstream in(path_of(report_file), std::ios::binary);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        report_row row = split_tabs(line);
        // The key is read before the row is emptied, as std::move moves nothing until the
        // assignment runs. Of two lines for one model the later wins.
        if (row.size() == column_count) rows[row[0]] = std::move(row);
    }
    return rows;
}

std::vector<std::size_t> models_to_convert(const std::vector<std::string>& models,
                                           const std::map<std::string, report_row>& earlier,
                                           const std::string& source_dir, const std::string& output_dir) {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const auto row = earlier.find(escaped(models[i]));
        bool done = row != earlier.end() && row->second[1] == "0";
        if (done) {
            std::error_code error;
            const fs::path obj = path_of(output_dir + "/" + stem_of(models[i]) + ".obj");
            const fs::path model = path_of(source_dir + "/" + models[i]);
            done = fs::is_regular_file(obj, error) && fs::last_write_time(obj, error) >= fs::last_write_time(model, error) &&
                   !error;
        }
        if (!done) todo.push_back(i);
    }
    return todo;
}

// now_ is sized from models_, not from the parameter, which has been moved from by then; this
// relies on models_ being declared before now_.
batch_report::batch_report(std::vector<std::string> models, std::map<std::string, report_row> earlier)
    : models_(std::move(models)), earlier_(std::move(earlier)), now_(models_.size()) {}

void batch_report::add(std::size_t model, const model_record& record) {
    if (!now_[model]) ++done_now_;
    now_[model] = row_of(record);
    if (record.status != 0) ++not_converted_now_;
}

// Walks the models, not the reports, so the order is that of the list and earlier rows of models
// gone since are left out. A model with neither row is skipped, so a short result means something
// has not run. The pointers lead into now_ and earlier_.
std::vector<const report_row*> batch_report::rows() const {
    std::vector<const report_row*> rows;
    for (std::size_t i = 0; i < models_.size(); ++i) {
        if (now_[i]) {
            rows.push_back(&*now_[i]);
        } else {
            const auto earlier = earlier_.find(escaped(models_[i]));
            if (earlier != earlier_.end()) rows.push_back(&earlier->second);
        }
    }
    return rows;
}

std::string batch_report::text() const {
    std::string text = std::string(report_header) + "\n";
    // Earlier rows are already escaped and go back as they are; escaping them again would double
    // their backslashes on each run.
    for (const report_row* row : rows()) {
        for (std::size_t i = 0; i < row->size(); ++i) text += (i == 0 ? "" : "\t") + (*row)[i];
        text += '\n';
    }
    return text;
}

bool batch_report::all_converted() const {
    const std::vector<const report_row*> listed = rows();
    // The size test catches models without a row, which all_of cannot see; an empty list of models
    // passes both.
    return listed.size() == models_.size() &&
           std::all_of(listed.begin(), listed.end(), [](const report_row* row) { return (*row)[1] == "0"; });
}

std::string batch_report::summary() const {
    const std::vector<const report_row*> listed = rows();
    std::map<std::string, std::size_t> counts;
    for (const report_row* row : listed) {
        const char* name = outcome_name((*row)[1]);
        ++counts[name != nullptr ? name : "other status " + (*row)[1]];
    }
    if (listed.size() < models_.size()) counts["not run (interrupted)"] = models_.size() - listed.size();
    // Known outcomes come first in a fixed order, other labels after them in the map's order.
    // count() is used because [] would add a zero entry for each absent outcome.
    std::vector<std::string> labels;
    for (const char* known : {"converted", "name rejected", "import failed", "export failed", "timed out"})
        if (counts.count(known) != 0) labels.push_back(known);
    for (const auto& [label, count] : counts)
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    std::ostringstream out;
    out << "gltf2obj-batch: " << models_.size() << " models: ";
    for (std::size_t i = 0; i < labels.size(); ++i) out << (i == 0 ? "" : ", ") << counts[labels[i]] << ' ' << labels[i];
    if (labels.empty()) out << "none";
    // With 10 models, 3 run now and 6 more listed from before, this says 3 and 6, and the counts
    // above include 1 not run.
    out << "; " << done_now_ << " run now, " << listed.size() - done_now_ << " done earlier\n";

    std::vector<const report_row*> slowest = listed;
    // Seconds are compared as numbers, since as text 9.5 would rank above 10.2. Equal times keep
    // the report's order.
    std::stable_sort(slowest.begin(), slowest.end(), [](const report_row* a, const report_row* b) {
        return std::strtod((*a)[3].c_str(), nullptr) > std::strtod((*b)[3].c_str(), nullptr);
    });
    if (slowest.size() > 5) slowest.resize(5);
    if (!slowest.empty()) out << "slowest:\n";
    for (const report_row* row : slowest) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%8.3f", std::strtod((*row)[3].c_str(), nullptr));
        out << "  " << seconds << " s  " << (*row)[0] << '\n';
    }
    std::vector<const report_row*> failed;
    for (const report_row* row : listed)
        if ((*row)[1] != "0") failed.push_back(row);
    if (!failed.empty()) out << "not converted:\n";
    for (std::size_t i = 0; i < failed.size() && i < 10; ++i)
        out << "  " << (*failed[i])[1] << "  " << (*failed[i])[0] << "  " << (*failed[i])[2] << '\n';
    if (failed.size() > 10) out << "  ... and " << failed.size() - 10 << " more\n";
    return out.str();
}

bool write_whole(const std::string& file, const std::string& text) {
    const fs::path target = path_of(file);
    fs::path staged = target;
    // The process id keeps two running batches from sharing a staging file, and the .report.tsv.
    // prefix is what remove_leftovers in batch_run.cpp looks for.
    staged.replace_filename(path_of(".report.tsv." + this_process_id()));
    {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the test, because a failure to write buffered bytes may show only then,
        // and a partial file must not replace the old report.
        out.close();
        if (out && replace_file(staged, target)) return true;
    }
    std::error_code ignored;
    fs::remove(staged, ignored);
    return false;
}
