/*
 * Shares out places in the model list among threads, holding back a model whose outputs could
 * clash with one still converting. take() moves a place from left_ to in_hand_ under the lock, and
 * done() must follow for each place taken, because nothing else frees the models waiting on it.
 * close() wakes the waiting threads too, so that they leave with nothing.
 */
#include "model_queue.hpp"

#include <algorithm>

namespace {

std::string stem_of(const std::string& model) {
    return model.size() >= 5 && model.compare(model.size() - 5, 5, ".gltf") == 0 ? model.substr(0, model.size() - 5)
                                                                                   : model;
}

bool begins_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

// The underscore matters: "a/m.gltf" and "a/m_x.gltf" may collide, as "a/m_x" begins with "a/m_",
// but "a/m.gltf" and "a/mx.gltf" may not.
bool outputs_may_collide(const std::string& a, const std::string& b) {
    const std::size_t a_folder = a.rfind('/') + 1;  // 0 when there is no '/'
    const std::size_t b_folder = b.rfind('/') + 1;
    if (a.compare(0, a_folder, b, 0, b_folder) != 0) return false;
    const std::string a_stem = stem_of(a);
    const std::string b_stem = stem_of(b);
    return begins_with(b_stem, a_stem + "_") || begins_with(a_stem, b_stem + "_") || a_stem == b_stem;
}

model_queue::model_queue(const std::vector<std::string>& models, const std::vector<std::size_t>& todo)
    : models_(models), left_(todo.begin(), todo.end()) {}

bool model_queue::collides_with_one_in_hand(std::size_t model) const {
    return std::any_of(in_hand_.begin(), in_hand_.end(),
                       [&](std::size_t other) { return outputs_may_collide(models_[model], models_[other]); });
}

std::optional<std::size_t> model_queue::take() {
    std::unique_lock<std::mutex> held(lock_);
    for (;;) {
        if (closed_ || left_.empty()) return std::nullopt;
        // A model held back keeps its place in the list while later ones pass it.
        const auto free = std::find_if(left_.begin(), left_.end(),
                                       [&](std::size_t model) { return !collides_with_one_in_hand(model); });
        if (free != left_.end()) {
            const std::size_t model = *free;
            left_.erase(free);
            in_hand_.push_back(model);
            return model;
        }
        // Reached only with a model in hand, since otherwise nothing could collide, so a done() is
        // still to come.
        changed_.wait(held);
    }
}

// `model` must be in hand: erasing the end iterator is undefined.
void model_queue::done(std::size_t model) {
    {
        const std::lock_guard<std::mutex> held(lock_);
        in_hand_.erase(std::find(in_hand_.begin(), in_hand_.end(), model));
    }
    changed_.notify_all();
}

void model_queue::close() {
    {
        const std::lock_guard<std::mutex> held(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}
