#pragma once

// Whether mimalloc's thread heaps are kept in a Windows thread slot (mimalloc_thread_heap_win32.cpp). Without
// one, which a process out of slots would be, the program allocates from the C runtime alone.
bool mimalloc_thread_heaps_have_a_slot();
