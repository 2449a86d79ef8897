/*
 * Converts models one after another and writes an encoded record for each to standard output. A
 * worker draws its settings and models from NUL-terminated standard input, a share from its
 * arguments; both check the time limit before converting and stop at the first record that cannot
 * be written. encoded_settings and run_worker must agree on the order of the four settings.
 */
#include "worker.hpp"

#include "child_process.hpp"
#include "model_conversion.hpp"
#include "system_text.hpp"

#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

std::optional<long long> whole_seconds(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "60" gives 60, but "60s" leaves the 's' unread and "-1"
    // is negative, so both give nothing.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// The NUL-terminated items of standard input, one at a time.
class input_items {
public:
    // One read may bring half an item or several, so the surplus stays in pending_ for later
    // calls. When a read brings nothing, an unterminated tail is not returned as an item.
    std::optional<std::string> next() {
        for (;;) {
            const std::size_t end = pending_.find('\0');
            if (end != std::string::npos) {
                std::string item = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return item;
            }
            char buffer[4096];
            const std::size_t got = read_standard_input(buffer, sizeof buffer);
            if (got == 0) return std::nullopt;
            pending_.append(buffer, got);
        }
    }

private:
    std::string pending_;
};

bool exists(const std::string& file) {
    std::error_code error;
    // The overload with an error code does not throw; a check that fails counts as "does not
    // exist", so a share carries on.
    return std::filesystem::exists(path_of(file), error);
}

}  // namespace

std::string encoded_settings(const std::string& source_dir, const std::string& output_dir, long long time_limit,
                             const std::string& converter) {
    std::string bytes;
    // An empty converter still adds its NUL, so the reader finds four items.
    for (const std::string& item : {source_dir, output_dir, std::to_string(time_limit), converter})
        bytes += item + '\0';
    return bytes;
}

int run_worker(const std::string& batch_id) {
    if (!tie_worker_to_batch(batch_id)) return 1;
    input_items input;
    std::optional<std::string> items[4];
    for (auto& item : items) item = input.next();
    const std::optional<long long> limit = items[2] ? whole_seconds(*items[2]) : std::nullopt;
    if (!items[3] || !limit) return 1;
    const conversion_settings settings{*items[0], *items[1], std::chrono::seconds(*limit), *items[3]};
    while (const std::optional<std::string> model = input.next())
        if (!write_standard_output(encoded(convert_model(settings, *model)))) return 1;
    return 0;
}

int run_share(const std::vector<std::string>& arguments, const std::string& converter) {
    // The count is tested first, which keeps arguments[2] here and arguments[3] below in range.
    const std::optional<long long> limit = arguments.size() < 4 ? std::nullopt : whole_seconds(arguments[2]);
    if (!limit) return 2;
    if (!tie_share_to_parent()) return 1;
    const conversion_settings settings{arguments[0], arguments[1], std::chrono::seconds(*limit), converter};
    const std::string& stop_file = arguments[3];
    // The stop file is looked for before each model, so a conversion already begun is finished and
    // recorded.
    for (std::size_t i = 4; i < arguments.size() && !exists(stop_file); ++i)
        if (!write_standard_output(encoded(convert_model(settings, arguments[i])))) return 1;
    return 0;
}
