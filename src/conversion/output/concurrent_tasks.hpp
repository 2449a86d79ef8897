#pragma once

#include <functional>
#include <vector>

// Runs the tasks on up to `threads` threads, the calling thread one of them, and returns when all have
// ended; the first exception a task threw is rethrown here. Where no further thread can be started (under
// a small address-space limit), the calling thread runs them all: the results are the same either way.
void run_concurrently(const std::vector<std::function<void()>>& tasks, unsigned int threads);

// How many images are made at once: the machine's cores, but at most two, since each may hold two decoded
// textures of up to 256 MB.
unsigned int image_threads();
