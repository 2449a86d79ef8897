// Threads that end, over and over, with the programs' allocator linked: a std::thread, whose thread storage
// libgcc frees before the thread's real end, started from a thread the system started, as the library's
// process starts its texture threads. A thread's end that overflowed its stack (the allocator recursing into
// the thread storage) would leave a system lock taken, and the next thread would hang: the threads are
// waited for with a limit, and every stack overflow in the process is counted.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> stack_overflows{0};

LONG CALLBACK count_stack_overflows(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) ++stack_overflows;
    return EXCEPTION_CONTINUE_SEARCH;
}

void allocate_and_free() {
    thread_local std::string in_thread_storage(200, 't');
    std::vector<std::string> strings;
    for (int i = 0; i < 100; ++i) strings.emplace_back(50 + i, 'x');
    std::free(std::realloc(std::calloc(3, 1000), 5000));
    in_thread_storage += strings.back();
}

DWORD WINAPI start_and_join_a_std_thread(void*) {
    allocate_and_free();
    std::thread inner(allocate_and_free);
    inner.join();
    return 0;
}

}  // namespace

TEST(ThreadEnds, LeaveLaterThreadsAndTheAllocatorWorking) {
    void* const handler = AddVectoredExceptionHandler(1, count_stack_overflows);
    ASSERT_NE(handler, nullptr);
    for (int round = 0; round < 100; ++round) {
        const HANDLE outer = CreateThread(nullptr, 0, start_and_join_a_std_thread, nullptr, 0, nullptr);
        ASSERT_NE(outer, nullptr);
        const DWORD waited = WaitForSingleObject(outer, 30000);
        CloseHandle(outer);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << "round " << round;
    }
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(stack_overflows.load(), 0);
}
