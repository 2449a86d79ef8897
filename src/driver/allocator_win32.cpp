// mimalloc serves the whole process's allocations on Windows, as it does on Linux by replacing malloc:
// Assimp's exporter spends much of its time in small allocations for its de-duplication maps, which the C
// runtime's heap makes slow and large. The C runtime (msvcrt.dll) cannot be replaced in a statically
// linked program, so the linker binds the calls instead: `--wrap` sends every call of malloc, calloc,
// realloc, free and _msize in the program's objects and static libraries (Assimp, libstdc++'s operator
// new, libpng, zlib, winpthread) here (CMakeLists.txt, GLTF2OBJ_ALLOCATOR_WRAP). The C runtime's own
// functions still allocate from its heap (_strdup, _wfullpath with no buffer): a block that mimalloc did
// not hand out goes back to the runtime's own function. libstdc++'s over-aligned operator new calls the
// runtime's _aligned_malloc through its import table, which the linker cannot redirect: its two base forms
// are defined here (the array and nothrow forms call them). mimalloc's thread heaps are kept in a Windows
// thread slot (mimalloc_thread_heap_win32.cpp), so that mimalloc allocates nothing to find a thread's heap.
#include "mimalloc_thread_heap_win32.hpp"

#include <mimalloc.h>

#include <malloc.h>
#include <cstddef>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
std::size_t __real__msize(void* block);

void* __wrap_malloc(std::size_t size) {
    return mimalloc_thread_heaps_have_a_slot() ? mi_malloc(size) : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    return mimalloc_thread_heaps_have_a_slot() ? mi_calloc(count, size) : __real_calloc(count, size);
}

void* __wrap_realloc(void* block, std::size_t size) {
    if (block == nullptr) return __wrap_malloc(size);
    if (mi_is_in_heap_region(block)) return mi_realloc(block, size);
    return __real_realloc(block, size);
}

void __wrap_free(void* block) {
    if (mi_is_in_heap_region(block)) {
        mi_free(block);
    } else {
        __real_free(block);
    }
}

std::size_t __wrap__msize(void* block) {
    if (mi_is_in_heap_region(block)) return mi_usable_size(block);
    return __real__msize(block);
}

}  // extern "C"

void* operator new(std::size_t size, std::align_val_t alignment) {
    const auto bytes = static_cast<std::size_t>(alignment);
    if (size == 0) size = 1;
    for (;;) {
        void* const block =
            mimalloc_thread_heaps_have_a_slot() ? mi_malloc_aligned(size, bytes) : _aligned_malloc(size, bytes);
        if (block != nullptr) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* block, std::align_val_t) noexcept {
    if (mi_is_in_heap_region(block)) {
        mi_free(block);
    } else {
        _aligned_free(block);
    }
}
