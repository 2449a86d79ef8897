// mimalloc serves the whole process's allocations on Windows, as it does on Linux by replacing malloc:
// Assimp's exporter spends much of its time in small allocations for its de-duplication maps, which the C
// runtime's heap makes slow and large. The C runtime (msvcrt.dll) cannot be replaced in a statically
// linked program, so the linker binds the calls instead: `--wrap` sends every call of malloc, calloc,
// realloc, free and _msize in the program's objects and static libraries (Assimp, libstdc++'s operator
// new, libpng, zlib, winpthread) here (CMakeLists.txt, GLTF2OBJ_ALLOCATOR_WRAP). The C runtime's own
// functions still allocate from its heap (_strdup, _wfullpath with no buffer): a block that mimalloc did
// not hand out goes back to the runtime's own function. libstdc++'s over-aligned operator new calls the
// runtime's _aligned_malloc through its import table, which the linker cannot redirect: its two base forms
// are defined here (the array and nothrow forms call them).
//
// mimalloc keeps each thread's heap in a thread variable, which MinGW's GCC keeps through libgcc's emulated
// thread storage: the first read of it on a thread allocates that thread's storage with calloc, which
// would come back here and read it again. Until the read is done on a thread, that thread allocates from
// the C runtime; its state is kept in a Windows thread slot, which allocates nothing.
#include <mimalloc.h>
#include <windows.h>
#include <winternl.h>

#include <malloc.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void __real_free(void* block);
std::size_t __real__msize(void* block);
}

namespace {

std::atomic<DWORD> thread_state_slot{TLS_OUT_OF_INDEXES};

DWORD thread_state_slot_index() {
    DWORD slot = thread_state_slot.load(std::memory_order_acquire);
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    const DWORD fresh = TlsAlloc();
    if (thread_state_slot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel)) return fresh;
    if (fresh != TLS_OUT_OF_INDEXES) TlsFree(fresh);
    return slot;
}

// Read from the thread's block (GS) directly: TlsGetValue would reset the thread's last error, which a
// caller may still have to read after the allocation.
void* thread_state(DWORD slot) {
    if (slot < 64) {
        void* state;
        const std::uintptr_t offset = offsetof(TEB, TlsSlots) + slot * sizeof(void*);
        __asm__("movq %%gs:(%1), %0" : "=r"(state) : "r"(offset));
        return state;
    }
    const DWORD last_error = GetLastError();
    void* const state = TlsGetValue(slot);
    SetLastError(last_error);
    return state;
}

void set_thread_state(DWORD slot, void* state) {
    const DWORD last_error = GetLastError();
    TlsSetValue(slot, state);
    SetLastError(last_error);
}

char starting_marker, started_marker;
void* const starting = &starting_marker;
void* const started = &started_marker;

bool mimalloc_serves_this_thread() {
    const DWORD slot = thread_state_slot_index();
    if (slot == TLS_OUT_OF_INDEXES) return false;
    void* const state = thread_state(slot);
    if (state == started) return true;
    if (state == starting) return false;  // the thread storage's own allocation
    set_thread_state(slot, starting);
    (void)mi_heap_get_default();
    set_thread_state(slot, started);
    return true;
}

}  // namespace

extern "C" {

void* __wrap_malloc(std::size_t size) {
    return mimalloc_serves_this_thread() ? mi_malloc(size) : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size) {
    return mimalloc_serves_this_thread() ? mi_calloc(count, size) : __real_calloc(count, size);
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
            mimalloc_serves_this_thread() ? mi_malloc_aligned(size, bytes) : _aligned_malloc(size, bytes);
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
