# The platform layer's tests: one program, built from the same sources for Linux and for Windows (run there
# under Wine), that checks each platform interface through its header: the file layer (names, confined
# opens, identities), the staged output and its commit, the library's process (how a run ended, the time
# limit), and stop requests where they are signals. The stand-in reading of crashing_import_steps.cpp makes
# the library abort or hang on cue. Files named *_posix_test.cpp, *_linux_test.cpp and *_win32_test.cpp check
# what only those implementations promise (signals; the output folder's descriptor; threads' ends).
add_executable(platform_test
  platform/platform_test_main.cpp
  platform/file_layer_test.cpp
  platform/staged_output_test.cpp
  platform/library_process_test.cpp
  support/crashing_import_steps.cpp)
if(NOT WIN32)
  target_sources(platform_test PRIVATE platform/output_folder_linux_test.cpp platform/stop_requests_posix_test.cpp)
endif()
target_link_libraries(platform_test PRIVATE gltf2obj_conversion GTest::gtest gltf2obj_flags)
# On Windows with the programs' allocator, as the programs link it: threads' ends (thread_ends_win32_test.cpp).
if(WIN32)
  target_sources(platform_test PRIVATE platform/thread_ends_win32_test.cpp)
  if(TARGET gltf2obj_allocator)
    target_link_libraries(platform_test PRIVATE gltf2obj_allocator)
  endif()
endif()
# Listed when ctest runs, so that under Wine the listing runs in the tests' own Wine prefix.
gtest_discover_tests(platform_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 PROPERTIES TIMEOUT 600)
