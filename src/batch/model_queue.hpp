#pragma once
// The models of a batch in the order they are handed to the workers. Two models whose outputs can take
// the same names never convert at once: the converter names its images after the OBJ (m.gltf makes
// m_metallic_0.png, as m_metallic.gltf makes its first embedded image), and of two conversions that pick
// a free name at the same moment, the one that commits second would find it taken and fail.

#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class model_queue {
public:
    // `todo` are places in `models`, paths under the source folder.
    model_queue(const std::vector<std::string>& models, const std::vector<std::size_t>& todo);

    // The next model that may convert now, waiting while every one left could collide with one in hand;
    // nothing once all are handed out or the queue is closed.
    std::optional<std::size_t> take();
    // The model taken is done.
    void done(std::size_t model);
    // Hands out no further model.
    void close();

private:
    bool collides_with_one_in_hand(std::size_t model) const;

    const std::vector<std::string>& models_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::list<std::size_t> left_;
    std::vector<std::size_t> in_hand_;
    bool closed_ = false;
};

// Whether the outputs of the models `a` and `b` (paths under the source folder) can take the same names:
// in the same folder, one's name without .gltf followed by '_' begins the other's.
bool outputs_may_collide(const std::string& a, const std::string& b);
