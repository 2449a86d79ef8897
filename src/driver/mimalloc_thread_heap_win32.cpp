// mimalloc keeps each thread's heap in a thread variable, _mi_heap_default, which MinGW's GCC keeps in
// libgcc's emulated thread storage: the first read on a thread allocates that thread's storage with calloc,
// and a pthread key destructor frees it when a std::thread's function returns, before the thread's real end
// runs mimalloc's own thread-done callback (a fiber-storage callback, called with ntdll's fiber-storage lock
// held). That callback then writes the variable again, the emulated storage allocates afresh through
// calloc, which is mimalloc's, which reads the variable: the recursion overflows the thread's stack inside
// ntdll, and the lock it held stays taken for every later thread. The linker sends libgcc's lookup of the
// emulated storage here (`--wrap=__emutls_get_address`, CMakeLists.txt): mimalloc's variable is a Windows
// thread slot, which allocates nothing and lasts until the thread is gone; every other one is libgcc's.
#include "mimalloc_thread_heap_win32.hpp"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstring>

extern "C" {
// libgcc's control block of one emulated thread variable (emutls.c, __emutls_object).
struct emutls_control {
    std::size_t size;
    std::size_t align;
    void* location;
    const void* initial;
};
// mimalloc's thread variable, named as GCC names its control block.
extern emutls_control mimalloc_default_heap __asm__("__emutls_v._mi_heap_default");
void* __real___emutls_get_address(emutls_control* control);
void* __wrap___emutls_get_address(emutls_control* control);
}

namespace {

constexpr DWORD slot_not_taken = TLS_OUT_OF_INDEXES - 1;
std::atomic<DWORD> heap_slot{slot_not_taken};

// One of the first 64 slots, whose cells are in the thread's own block (TEB) from the thread's start.
DWORD mimalloc_heap_slot() {
    DWORD slot = heap_slot.load(std::memory_order_acquire);
    if (slot != slot_not_taken) return slot;
    DWORD fresh = TlsAlloc();
    if (fresh != TLS_OUT_OF_INDEXES && fresh >= TLS_MINIMUM_AVAILABLE) {
        TlsFree(fresh);
        fresh = TLS_OUT_OF_INDEXES;
    }
    if (heap_slot.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel)) return fresh;
    if (fresh != TLS_OUT_OF_INDEXES) TlsFree(fresh);
    return slot;
}

// The thread's own block, read from GS as NtCurrentTeb reads it (GCC 12 takes that inline form for a read out
// of an array's bounds).
TEB* this_threads_block() {
    TEB* block;
    __asm__("movq %%gs:%c1, %0" : "=r"(block) : "i"(offsetof(NT_TIB, Self)));
    return block;
}

}  // namespace

bool mimalloc_thread_heaps_have_a_slot() { return mimalloc_heap_slot() != TLS_OUT_OF_INDEXES; }

extern "C" void* __wrap___emutls_get_address(emutls_control* control) {
    if (control == &mimalloc_default_heap && control->size == sizeof(void*)) {
        const DWORD slot = mimalloc_heap_slot();
        if (slot != TLS_OUT_OF_INDEXES) {
            // Written directly, as TlsSetValue would, which also resets the thread's last error.
            void** const cell = &this_threads_block()->TlsSlots[slot];
            // mimalloc never stores a null heap: an empty cell is a thread's first read.
            if (*cell == nullptr) std::memcpy(cell, control->initial, sizeof(void*));
            return cell;
        }
    }
    return __real___emutls_get_address(control);
}
