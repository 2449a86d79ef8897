/*
 * Flattens a record into bytes and rebuilds records from them, however the bytes are split on
 * arrival. encoded() and record_decoder::next() rely on the same field order, so a new field has
 * to change both, along with field_count.
 */
#include "model_record.hpp"

#include <cstdlib>

namespace {

constexpr std::size_t field_count = 8;

}  // namespace

model_record unreported(const std::string& model, int status, const std::string& line) {
    return {model, status, line, "0.000", "", "", "", ""};
}

std::string encoded(const model_record& record) {
    std::string bytes;
    for (const std::string* field : {&record.model, &record.line, &record.seconds, &record.obj_bytes,
                                     &record.mtl_bytes, &record.images, &record.image_bytes}) {
        bytes += *field;
        bytes += '\0';
        // The status, the one number, travels as decimal text in second place, where next() reads
        // fields_[1].
        if (field == &record.model) bytes += std::to_string(record.status) + '\0';
    }
    return bytes;
}

void record_decoder::add(const char* bytes, std::size_t size) {
    pending_.append(bytes, size);
}

// Call until it returns nothing, as one add() may complete several records. Whole fields wait in
// fields_ and an unfinished one in pending_: "12" stays there until "4" and its NUL arrive.
std::optional<model_record> record_decoder::next() {
    std::size_t start = 0;
    while (fields_.size() < field_count) {
        const std::size_t end = pending_.find('\0', start);
        if (end == std::string::npos) break;
        fields_.push_back(pending_.substr(start, end - start));
        start = end + 1;
    }
    pending_.erase(0, start);
    if (fields_.size() < field_count) return std::nullopt;
    model_record record{fields_[0], std::atoi(fields_[1].c_str()), fields_[2], fields_[3],
                        fields_[4], fields_[5],  fields_[6],                   fields_[7]};
    fields_.clear();
    return record;
}
