/*
 * Checks that a guard sees another process holding the same name, and that the name is free again
 * once that process is killed.
 */
#include "platform/os/single_instance_guard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace morvask {
namespace {

TEST(SingleInstanceGuard, RefusesASecondInstanceUntilTheFirstIsKilled)
{
    // The process id keeps test runs side by side apart.
    const std::string name = "morvask test " + std::to_string(::getpid());
    const pid_t first = ::fork();
    if (first == 0) {
        const os::SingleInstanceGuard guard(name);
        // Stopping tells the waiting parent that the guard is now held.
        std::ignore = std::raise(SIGSTOP);
        ::_exit(0);
    }
    ::waitpid(first, nullptr, WUNTRACED);
    EXPECT_TRUE(os::SingleInstanceGuard(name).anotherInstanceRuns());

    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    EXPECT_FALSE(os::SingleInstanceGuard(name).anotherInstanceRuns());
}

} // namespace
} // namespace morvask
