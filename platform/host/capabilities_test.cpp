#include "platform/host/capabilities.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child process, so the test process keeps its own: after the drop the
// effective and permitted sets are empty (run as root, they were full before).
TEST(Capabilities, DropLeavesTheEffectiveAndPermittedSetsEmpty) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (drop_all_capabilities()) ::_exit(2);
        const auto sets = current_capabilities();
        ::_exit(sets && sets->effective == 0 && sets->permitted == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(current_capabilities().has_value());
}

}  // namespace
