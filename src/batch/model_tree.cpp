/*
 * Settles where a batch reads and writes, then lists what it has to convert. checked_folders()
 * resolves both folders before comparing them, and creates the output only once it is known to lie
 * outside the source. models_under() walks the source and gives names relative to it, or nothing
 * at all if the walk fails, so a partial list is never taken for a whole one.
 */
#include "model_tree.hpp"

#include "system_text.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Compares whole parts, not characters: "/a/bc" is not inside "/a/b", while "/a/b/c" is, and so is
// "/a/b" itself. Both paths must already be resolved, as links and ".." are not followed here.
bool is_inside(const fs::path& inner, const fs::path& outer) {
    const auto outer_end = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first;
    // A trailing separator shows as an empty last part.
    return outer_end == outer.end() || (std::next(outer_end) == outer.end() && outer_end->empty());
}

// Case counts: "m.GLTF" is passed over.
bool ends_with_gltf(const std::string& name) {
    constexpr char extension[] = ".gltf";
    return name.size() >= 5 && name.compare(name.size() - 5, 5, extension) == 0;
}

// The parts joined by '/' as bytes: on Windows a byte 0x5C inside a character of the code page is no
// separator.
std::string model_name(const fs::path& relative) {
    std::string name;
    for (const fs::path& part : relative) name += (name.empty() ? "" : "/") + bytes_of(part);
    return name;
}

}  // namespace

std::optional<batch_folders> checked_folders(const std::string& source_dir, const std::string& output_dir,
                                             std::string& refusal) {
    std::error_code error;
    const fs::path source_path = path_of(source_dir);
    if (!fs::is_directory(source_path, error)) {
        refusal = "SOURCE_DIR '" + source_dir + "' is not a folder";
        return std::nullopt;
    }
    const fs::path source = fs::canonical(source_path, error);
    if (error) {
        refusal = "cannot resolve SOURCE_DIR '" + source_dir + "'";
        return std::nullopt;
    }
    // The output may not exist yet, which canonical() would refuse. weakly_canonical() resolves
    // the part that exists, so a link leading into the source is still noticed.
    const fs::path output = fs::weakly_canonical(fs::absolute(path_of(output_dir), error), error);
    if (error) {
        refusal = "cannot resolve OUTPUT_DIR '" + output_dir + "'";
        return std::nullopt;
    }
    // Has to come before create_directories(), or a refused output folder would be left inside the
    // source.
    if (is_inside(output, source)) {
        refusal = "OUTPUT_DIR '" + output_dir + "' is inside SOURCE_DIR '" + source_dir +
                  "': the outputs would mix with the models";
        return std::nullopt;
    }
    fs::create_directories(output, error);
    if (error || !fs::is_directory(output, error)) {
        refusal = "cannot create OUTPUT_DIR '" + output_dir + "'";
        return std::nullopt;
    }
    // Trailing separators go, so that a '/' and a name can be appended; a lone "/" stays.
    std::string output_bytes = bytes_of(output);
    while (output_bytes.size() > 1 && (output_bytes.back() == '/' || output_bytes.back() == '\\')) output_bytes.pop_back();
    return batch_folders{bytes_of(source), output_bytes};
}

std::optional<std::vector<std::string>> models_under(const std::string& source_dir) {
    std::vector<std::string> models;
    std::error_code error;
    const fs::path source = path_of(source_dir);
    // A failed increment also ends the walk, so only `error` tells a failure from a finished walk.
    for (fs::recursive_directory_iterator entry(source, error), end; !error && entry != end;
         entry.increment(error)) {
        // Looks at the entry itself, so a symbolic link to a model is not regular and is skipped.
        const fs::file_status status = entry->symlink_status(error);
        if (error) break;
        if (status.type() != fs::file_type::regular) continue;
        const std::string name = bytes_of(entry->path().filename());
        if (!ends_with_gltf(name)) continue;
        models.push_back(model_name(entry->path().lexically_relative(source)));
    }
    if (error) return std::nullopt;
    // The walk's order is unspecified; sorting makes it the same on each run.
    std::sort(models.begin(), models.end());
    return models;
}
