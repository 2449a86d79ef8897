#include "gltf_input/rewrite/node_payloads.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using json = nlohmann::json;

// Node extensions that a rewrite before the import reads; the payloads of all others are removed.
bool is_used_node_extension(const std::string& name) {
    return name == "EXT_mesh_gpu_instancing";
}

// Where a container lies in the document, as far as removing node payloads is concerned.
enum class place : std::uint8_t { root, node_list, node, node_extensions, other };

struct container {
    place where;
    bool is_object;
    place member = place::other;  // where the value of the member whose key was read last lies
    bool member_is_extras = false;
    std::size_t member_key = 0;  // that key's number, counting every key of the document in order
};

// A first pass over the document that builds nothing: it finds the depth past the limit, and numbers the
// keys whose values are to be left out, so that the parse that builds the document can skip them.
class payload_survey : public json::json_sax_t {
public:
    bool too_deep = false;
    std::vector<std::size_t> removed_keys;  // ascending

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return start(true); }
    bool start_array(std::size_t) override { return start(false); }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool key(string_t& name) override {
        const std::size_t number = keys_++;
        if (extras_levels_ > 0) return true;
        container& parent = open_.back();
        parent.member_key = number;
        parent.member_is_extras = name == "extras";
        parent.member = place::other;
        if (parent.where == place::root && name == "nodes") parent.member = place::node_list;
        if (parent.where == place::node && name == "extensions") parent.member = place::node_extensions;
        const bool node_extras = parent.where == place::node && parent.member_is_extras;
        const bool unused_extension = parent.where == place::node_extensions && !is_used_node_extension(name);
        if (node_extras || unused_extension) removed_keys.push_back(number);
        return true;
    }

private:
    bool start(bool is_object) {
        if (extras_levels_ > 0) {
            deepest_extras_ = std::max(deepest_extras_, open_.size() + ++extras_levels_);
            return true;
        }
        if (open_.empty()) {
            open_.push_back({place::root, is_object});
            return true;
        }
        const container& parent = open_.back();
        if (parent.is_object && parent.member_is_extras) {
            extras_levels_ = 1;
            deepest_extras_ = open_.size() + 1;
            return true;
        }
        if (open_.size() + 1 > nesting_limit) {
            too_deep = true;
            return false;  // stops the pass: nothing more needs to be known
        }
        const place where = parent.is_object                   ? parent.member
                            : parent.where == place::node_list ? place::node
                                                               : place::other;
        open_.push_back({where, is_object});
        return true;
    }

    bool end() {
        if (extras_levels_ > 0) {
            if (--extras_levels_ == 0) remove_extras_if_too_deep();
            return true;
        }
        open_.pop_back();
        return true;
    }

    // Extras are the application's own; the library reads them, so none nested past the limit reach it.
    void remove_extras_if_too_deep() {
        const std::size_t key = open_.back().member_key;
        const bool removed = !removed_keys.empty() && removed_keys.back() == key;
        if (deepest_extras_ > nesting_limit && !removed) removed_keys.push_back(key);
    }

    std::vector<container> open_;  // at most the limit deep: extras are counted, not held
    std::size_t extras_levels_ = 0;
    std::size_t deepest_extras_ = 0;
    std::size_t keys_ = 0;
};

}  // namespace

gltf_json parse_without_node_payloads(const std::string& text) {
    gltf_json result;
    payload_survey survey;
    const bool surveyed = json::sax_parse(text, &survey);
    if (survey.too_deep) {
        result.read = gltf_json::state::too_deep;
        return result;
    }
    if (!surveyed) return result;

    if (survey.removed_keys.empty()) {
        result.json = json::parse(text, nullptr, false);
    } else {
        // The same keys in the same order: each removed key's value is skipped as it is read.
        std::size_t key_number = 0;
        auto next_removed = survey.removed_keys.begin();
        const json::parser_callback_t skip_removed = [&](int, json::parse_event_t event, json&) {
            if (event != json::parse_event_t::key) return true;
            const bool removed = next_removed != survey.removed_keys.end() && *next_removed == key_number;
            ++key_number;
            if (removed) ++next_removed;
            return !removed;
        };
        result.json = json::parse(text, skip_removed, false);
        result.payloads_removed = true;
    }
    result.read = result.json.is_discarded() ? gltf_json::state::not_json : gltf_json::state::parsed;
    return result;
}
