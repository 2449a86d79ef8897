/*
 * Helper threads and the calling thread draw task indexes from one atomic counter until it passes
 * the end, so each task runs once and a free thread takes the next one.
 */
#include "materials/concurrent_tasks.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

void run_concurrently(const std::vector<std::function<void()>>& tasks, unsigned int threads) {
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::exception_ptr failure;
    const auto work = [&] {
        for (std::size_t task = next++; task < tasks.size(); task = next++) {
            try {
                tasks[task]();
            } catch (...) {
                // Two tasks may fail at once; the first stored exception is kept, and the
                // remaining tasks still run.
                const std::lock_guard<std::mutex> lock(failure_lock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, tasks.size());
    try {
        helpers.reserve(wanted);
        while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
    } catch (const std::exception&) {  // std::system_error or std::bad_alloc: fewer threads do the work
    }
    work();
    // Helpers use this frame's locals by reference, so all must end before the rethrow leaves it.
    for (std::thread& helper : helpers) helper.join();
    if (failure) std::rethrow_exception(failure);
}

unsigned int image_threads(std::size_t pixels) {
    // From 65536 pixels on the cores count; an unknown count, reported as 0, becomes 1.
    constexpr std::size_t small_images = 256 * 256;
    return pixels < small_images ? 1U : std::clamp(std::thread::hardware_concurrency(), 1U, images_at_once);
}
