/*
 * Turns the events of a conversion into tagged byte strings and a run of such strings back into
 * one summary. The encoders each build one report; decode_reports walks their concatenation with a
 * single offset, so both sides must agree on each report's layout. Nothing is shared between
 * calls.
 */
#include "isolation/library_reports.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr char tag_imported = 'I';
constexpr char tag_file_staged = 'F';  // followed by temporary path '\0' target path '\0', then one byte:
                                       // may replace ('1'/'0')
constexpr char tag_exported = 'R';     // followed by the aiReturn code, 4 bytes

}  // namespace

std::string imported_report() {
    return std::string(1, tag_imported);
}

// Neither path may contain '\0', since decode_reports finds their ends by it.
std::string file_staged_report(const staged_file& file) {
    std::string report(1, tag_file_staged);
    report.append(file.temporary).append(1, '\0').append(file.target).append(1, '\0');
    report += file.may_replace ? '1' : '0';
    return report;
}

std::string exported_report(aiReturn result) {
    // Fixes the width at the four bytes decode_reports copies back, in the machine's own byte
    // order.
    const std::int32_t code = result;
    std::string report(1, tag_exported);
    report.append(reinterpret_cast<const char*>(&code), sizeof code);
    return report;
}

decoded_reports decode_reports(const std::string& reports) {
    decoded_reports decoded;
    std::size_t at = 0;
    while (at < reports.size()) {
        const char tag = reports[at++];
        if (tag == tag_imported) {
            decoded.imported = true;
        } else if (tag == tag_file_staged) {
            // For "F", "a\0", "b\0", "1", at is 1, temporary_end 2, target_end 4, the flag at 5
            // and the next report at 6.
            const std::size_t temporary_end = reports.find('\0', at);
            const std::size_t target_end = temporary_end == std::string::npos
                                               ? std::string::npos
                                               : reports.find('\0', temporary_end + 1);
            if (target_end == std::string::npos || target_end + 1 >= reports.size()) break;
            staged_file file{reports.substr(at, temporary_end - at),
                             reports.substr(temporary_end + 1, target_end - temporary_end - 1)};
            file.may_replace = reports[target_end + 1] == '1';
            decoded.files.push_back(file);
            at = target_end + 2;
        } else if (tag == tag_exported && at + sizeof(std::int32_t) <= reports.size()) {
            std::int32_t code = 0;
            std::memcpy(&code, reports.data() + at, sizeof code);
            decoded.export_result = static_cast<aiReturn>(code);
            decoded.result_reported = true;
            at += sizeof code;
        } else {
            // An unknown tag gives no length to skip by, so reading stops and keeps what was
            // decoded before.
            break;
        }
    }
    return decoded;
}
