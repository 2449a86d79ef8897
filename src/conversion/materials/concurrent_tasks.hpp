#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Runs the tasks on up to `threads` threads, the calling thread one of them, and returns when all have
// ended; the first exception a task threw is rethrown here. Where no further thread can be started (under
// a small address-space limit), the calling thread runs them all: the results are the same either way.
void run_concurrently(const std::vector<std::function<void()>>& tasks, unsigned int threads);

// At most this many images are made at once, from textures decoded already: each holds its rows being
// encoded, and a specular-glossiness material's its metallic whole (up to 64 MB).
constexpr unsigned int images_at_once = 2;

// How many threads make images of `pixels` pixels in all: one where they are small, since a thread's start
// costs more than it saves there (a model of four 4 x 4 textures took 2 ms longer), else the machine's
// cores, up to images_at_once.
unsigned int image_threads(std::size_t pixels);
