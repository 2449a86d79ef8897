# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the posix thread
# model, which std::thread and std::mutex need). Libraries and headers come only from MinGW's own tree and
# from the dependency folder that tools/windows-deps builds (passed as GLTF2OBJ_WINDOWS_DEPS), never from
# the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

# The toolchain file is read again for every try_compile: the folder travels in the environment too.
if(NOT GLTF2OBJ_WINDOWS_DEPS AND DEFINED ENV{GLTF2OBJ_WINDOWS_DEPS})
  set(GLTF2OBJ_WINDOWS_DEPS "$ENV{GLTF2OBJ_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet} ${GLTF2OBJ_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program links its C++ runtime, libgcc and winpthread statically: the .exe runs on a Windows
# machine that has none of MinGW's DLLs. Assimp's exported target names minizip by its name alone, as
# pkg-config gave it: the dependency folder's libraries are searched by name too.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
if(GLTF2OBJ_WINDOWS_DEPS)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -L${GLTF2OBJ_WINDOWS_DEPS}/lib")
endif()

# MinGW's zlib comes as an import library of zlib1.dll and as a static library: take the static one.
set(ZLIB_USE_STATIC_LIBS ON)

# ctest and gtest_discover_tests run the Windows programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
