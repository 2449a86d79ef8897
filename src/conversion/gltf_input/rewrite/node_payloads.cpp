#include "gltf_input/rewrite/node_payloads.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using json = nlohmann::json;

// Node extensions that a rewrite before the import reads; the payloads of all others are removed.
bool is_used_node_extension(const std::string& name) {
    return name == "EXT_mesh_gpu_instancing";
}

// Node extras nested this deep still cost the library little; a document whose deeper ones cannot be
// removed (it is not JSON that can be parsed here) is not handed to it.
constexpr std::size_t cheap_extras_depth = 16;

// Where a container lies in the document, as far as removing node payloads is concerned.
enum class place : std::uint8_t { root, node_list, node, node_extensions, other };

struct container {
    place where;
    bool is_object;
    place member = place::other;  // where the value of the member whose key was read last lies
    bool member_is_extras = false;
    std::size_t member_key = 0;  // that key's number, counting every key of the document in order
};

// Follows the document's structure as a scan reports it: finds the depth past the limit, and numbers the
// keys whose values are to be left out, so that the parse that builds the document can skip them.
class payload_survey {
public:
    bool too_deep = false;
    std::vector<std::size_t> removed_keys;  // ascending
    std::size_t deepest_node_extras = 0;

    // An array or object begins; false when it lies past the limit outside extras.
    bool start(bool is_object) {
        if (extras_levels_ > 0) {
            deepest_extras_ = std::max(deepest_extras_, ++extras_levels_);
            return true;
        }
        if (open_.empty()) {
            open_.push_back({place::root, is_object});
            return true;
        }
        const container& parent = open_.back();
        if (parent.is_object && parent.member_is_extras) {
            extras_levels_ = deepest_extras_ = 1;
            return true;
        }
        if (open_.size() + 1 > gltf_json::nesting_limit) {
            too_deep = true;
            return false;
        }
        const place where = parent.is_object                   ? parent.member
                            : parent.where == place::node_list ? place::node
                                                               : place::other;
        open_.push_back({where, is_object});
        return true;
    }

    void end() {
        if (extras_levels_ > 0) {
            if (--extras_levels_ == 0) extras_ended();
        } else if (!open_.empty()) {
            open_.pop_back();
        }
    }

    void key(const std::string& name) {
        const std::size_t number = keys_++;
        if (extras_levels_ > 0 || open_.empty()) return;
        container& parent = open_.back();
        parent.member_key = number;
        parent.member_is_extras = name == "extras";
        parent.member = place::other;
        if (parent.where == place::root && name == "nodes") parent.member = place::node_list;
        if (parent.where == place::node && name == "extensions") parent.member = place::node_extensions;
        const bool node_extras = parent.where == place::node && parent.member_is_extras;
        const bool unused_extension = parent.where == place::node_extensions && !is_used_node_extension(name);
        if (node_extras || unused_extension) removed_keys.push_back(number);
    }

private:
    // Extras are the application's own; the library reads them, so none nested past the limit reach it.
    void extras_ended() {
        const container& parent = open_.back();
        const std::size_t depth = open_.size() + deepest_extras_;
        if (parent.where == place::node)
            deepest_node_extras = std::max(deepest_node_extras, deepest_extras_);
        else if (depth > gltf_json::nesting_limit)
            removed_keys.push_back(parent.member_key);
    }

    std::vector<container> open_;  // at most the limit deep: extras are counted, not held
    std::size_t extras_levels_ = 0;
    std::size_t deepest_extras_ = 0;
    std::size_t keys_ = 0;
};

// The position of the quote that ends the string whose opening quote is at `open`, or npos.
std::size_t end_of_string(const std::string& text, std::size_t open) {
    std::size_t at = open;
    while (true) {
        const void* quote = std::memchr(text.data() + at + 1, '"', text.size() - at - 1);
        if (quote == nullptr) return std::string::npos;
        at = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        std::size_t backslashes = 0;
        while (text[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return at;
    }
}

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text of a key as JSON reads it: escapes are rare in keys, and decoded only where present.
std::string key_text(const std::string& text, std::size_t open, std::size_t close) {
    const std::string raw = text.substr(open + 1, close - open - 1);
    if (raw.find('\\') == std::string::npos) return raw;
    const json decoded = json::parse("\"" + raw + "\"", nullptr, false);
    return decoded.is_string() ? decoded.get<std::string>() : raw;
}

// A scan of the document's brackets, strings and keys, much faster than a parse (strings are skipped
// whole, and a buffer embedded as a data URI is one string). It does not check that the text is JSON:
// the parse that follows does.
void survey_structure(const std::string& text, payload_survey& survey) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '{':
        case '[':
            if (!survey.start(text[i] == '{')) return;
            break;
        case '}':
        case ']': survey.end(); break;
        case '"': {
            const std::size_t close = end_of_string(text, i);
            if (close == std::string::npos) return;
            std::size_t next = close + 1;
            while (next < text.size() && is_json_space(text[next])) ++next;
            if (next < text.size() && text[next] == ':') survey.key(key_text(text, i, close));
            i = close;
            break;
        }
        default: break;
        }
    }
}

json parsed_without(const std::string& text, const std::vector<std::size_t>& removed_keys) {
    if (removed_keys.empty()) return json::parse(text, nullptr, false);
    // The same keys in the same order: each removed key's value is skipped as it is read.
    std::size_t key_number = 0;
    auto next_removed = removed_keys.begin();
    const json::parser_callback_t skip_removed = [&](int, json::parse_event_t event, json&) {
        if (event != json::parse_event_t::key) return true;
        const bool removed = next_removed != removed_keys.end() && *next_removed == key_number;
        ++key_number;
        if (removed) ++next_removed;
        return !removed;
    };
    return json::parse(text, skip_removed, false);
}

}  // namespace

gltf_json parse_without_node_payloads(const std::string& text) {
    gltf_json result;
    payload_survey survey;
    survey_structure(text, survey);
    if (survey.too_deep) {
        result.read = gltf_json::state::too_deep;
        return result;
    }
    result.json = parsed_without(text, survey.removed_keys);
    result.payloads_removed = !survey.removed_keys.empty();
    if (!result.json.is_discarded())
        result.read = gltf_json::state::parsed;
    else if (survey.deepest_node_extras > cheap_extras_depth)
        result.read = gltf_json::state::too_deep;
    return result;
}
