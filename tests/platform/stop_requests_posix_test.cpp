// Stop requests as POSIX delivers them, signals: recorded while a run lives, held through a commit, and
// the process ended by the very signal afterwards.
#include "stop_requests.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

TEST(StopRequests, RecordedInsteadOfEndingTheProcess) {
    const stop_requests_recorded recorded;
    EXPECT_EQ(recorded.request(), 0);
    std::raise(SIGTERM);
    EXPECT_EQ(recorded.request(), SIGTERM);
}

TEST(StopRequests, HeldUntilTheHoldEnds) {
    const stop_requests_recorded recorded;
    {
        const stop_requests_held held;
        std::raise(SIGINT);
        EXPECT_EQ(recorded.request(), 0);
    }
    EXPECT_EQ(recorded.request(), SIGINT);
}

TEST(StopRequests, EndsTheProcessByTheSignalItWasAskedBy) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int request = 0;
        {
            const stop_requests_recorded recorded;
            std::raise(SIGHUP);
            request = recorded.request();
        }
        end_as_requested(request);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}
