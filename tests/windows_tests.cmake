# Tests of the Windows build, run on the build machine under the emulator of the toolchain file (Wine): the
# platform layer's unit tests (platform_tests.cmake), and end to end by windows_test.sh. They cover what
# differs on Windows: the program's own streams and statuses, the bytes of every output against the Linux
# build's, crashes in the library's process, names and encodings, long paths, the commit, and device and
# stream names. The Linux-only tests (device nodes, mounts, signals, the installed package) are not built.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "No emulator runs the Windows programs here: the Windows tests are not registered")
  return()
endif()

# The converter whose reading of the model aborts, overflows its stack or hangs on cue, and a program that holds a
# file open as another Windows program would.
add_executable(gltf2obj_crashing ${PROJECT_SOURCE_DIR}/src/driver/main.cpp support/crashing_import_steps.cpp)
target_link_libraries(gltf2obj_crashing PRIVATE gltf2obj_driver gltf2obj_conversion gltf2obj_flags)
add_executable(hold_file support/hold_file_win32.cpp)
target_link_libraries(hold_file PRIVATE gltf2obj_flags)

# The platform tests, with the GoogleTest that scripts/windows-deps builds from Debian's sources.
find_package(GTest CONFIG)
if(GTest_FOUND)
  include(GoogleTest)
  include(${CMAKE_CURRENT_SOURCE_DIR}/platform_tests.cmake)
else()
  message(STATUS "No GoogleTest among the Windows libraries: the platform tests are not built")
endif()

set(GLTF2OBJ_TESTDATA "${PROJECT_SOURCE_DIR}/../shared/testdata" CACHE PATH "Folder of third-party glTF models")
# The Linux build in build/ (scripts/test) unless another is named.
set(linux_binary_default "")
if(EXISTS "${PROJECT_SOURCE_DIR}/build/gltf2obj")
  set(linux_binary_default "${PROJECT_SOURCE_DIR}/build/gltf2obj")
endif()
set(GLTF2OBJ_LINUX_BINARY "${linux_binary_default}" CACHE FILEPATH
    "The Linux build's gltf2obj, whose output the Windows build's must equal")

set(windows_cases options crashes chinese unicode_names configuration_encodings other_drive long_paths
  interrupted_commit hostile_names held_outputs)
if(IS_DIRECTORY "${GLTF2OBJ_TESTDATA}/valid" AND GLTF2OBJ_LINUX_BINARY)
  list(APPEND windows_cases testdata)
else()
  message(STATUS "No test data or no Linux build to compare with: windows.testdata is not registered")
endif()
string(JOIN " " emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
foreach(case ${windows_cases})
  add_test(NAME windows.${case}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_test.sh ${case} "${emulator}" $<TARGET_FILE:gltf2obj>
            ${PROJECT_SOURCE_DIR} ${GLTF2OBJ_TESTDATA} "${GLTF2OBJ_LINUX_BINARY}" $<TARGET_FILE:gltf2obj_crashing>
            $<TARGET_FILE:hold_file>)
  set_tests_properties(windows.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
endforeach()

# gltf2obj-batch.exe, built beside gltf2obj.exe: the report, resuming, and no worker left once it is killed.
foreach(case report_and_resume killed_batch)
  add_test(NAME windows.batch.${case}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows_batch_test.sh ${case} "${emulator}" $<TARGET_FILE:gltf2obj>
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(windows.batch.${case} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1800)
endforeach()

# The takeovers the linker binds on Windows (the number text, the scene copy and, when it is linked,
# mimalloc) reach the libraries' own calls; built with the takeovers' counters.
if(GLTF2OBJ_FAST_NUMBER_TEXT AND GLTF2OBJ_EXPORT_WITHOUT_SCENE_COPY)
  add_executable(library_takeovers support/library_takeovers_win32.cpp
    ${PROJECT_SOURCE_DIR}/src/conversion/library_overrides/fast_number_text.cpp
    ${PROJECT_SOURCE_DIR}/src/conversion/library_overrides/exporter_scene_copy.cpp)
  target_compile_definitions(library_takeovers PRIVATE GLTF2OBJ_COUNT_INTERPOSED_CALLS GLTF2OBJ_STATIC_RUNTIME)
  target_link_options(library_takeovers PRIVATE ${GLTF2OBJ_NUMBER_TEXT_WRAP} ${GLTF2OBJ_SCENE_COPY_WRAP})
  target_link_libraries(library_takeovers PRIVATE gltf2obj_conversion gltf2obj_flags)
  if(TARGET gltf2obj_allocator)
    target_link_libraries(library_takeovers PRIVATE gltf2obj_allocator)
    target_compile_definitions(library_takeovers PRIVATE GLTF2OBJ_MIMALLOC_TAKES_OVER)
  endif()
  add_test(NAME windows.library_takeovers
    COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:library_takeovers>
            ${PROJECT_SOURCE_DIR}/tests/fixtures/quirks/normals_multiplied_by_node_matrix.gltf
            ${CMAKE_CURRENT_BINARY_DIR}/library_takeovers.obj)
endif()
