// The descriptor table grown once: to the process's limit, with nothing
// left open.

#include "descriptortable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int openDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A lower limit than the most it would grow to: up to the limit, not
// past it (the kernel refuses a descriptor past it, and the table would
// stay as small as it was).
TEST(DescriptorTable, growsOnlyToALowerLimit)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Above the table the child starts with (its parent's size), well
        // under the most it would grow to.
        const int lower = DescriptorTable::capacity() * 2 + 88;
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (lower >= DescriptorTable::MaxReserved / 2 || limit.rlim_max < rlim_t(lower))
            _exit(3);
        limit.rlim_cur = rlim_t(lower);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            _exit(2);
        DescriptorTable::reserve();
        const int capacity = DescriptorTable::capacity();
        _exit(capacity >= lower && capacity < DescriptorTable::MaxReserved ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "the table is too large already, or the limit too low, to show it";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DescriptorTable, growsToTheLimitAndLeavesNothingOpen)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int wanted = int(std::min<rlim_t>(limit.rlim_cur, DescriptorTable::MaxReserved));
    const int before = openDescriptors();
    DescriptorTable::reserve();
    EXPECT_GE(DescriptorTable::capacity(), wanted);
    EXPECT_EQ(openDescriptors(), before);
    // Once grown, again costs nothing and changes nothing.
    const int grown = DescriptorTable::capacity();
    DescriptorTable::reserve();
    EXPECT_EQ(DescriptorTable::capacity(), grown);
}

}  // namespace
