// The platform tests' program. On Windows the library's process is the running program started again,
// so this one must, like the converter's main, do the library's work when started as that process.
#include "isolation/isolated_run.hpp"
#include "pipeline.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (started_as_library_process()) return run_as_library_process(run_pipeline);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
