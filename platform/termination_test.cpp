/*
 * Raises real signals in the test process and looks at what the next check throws. The pending
 * signal and the count of live Terminated objects are process-wide, so a test has to leave both at
 * zero for the one after it.
 */
#include "platform/termination.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The signal check_termination throws now, or 0.
int thrown_signal() {
    try {
        check_termination();
    } catch (const Terminated& terminated) {
        // Leaving the catch block destroys the exception, so that termination is already over when
        // the caller gets the number.
        return terminated.signal_number;
    }
    return 0;
}

TEST(Termination, TwoSignalsBeforeTheCheckEndTheProgramByTheFirst) {
    install_termination_handlers();
    std::raise(SIGINT);
    std::raise(SIGTERM);
    EXPECT_EQ(thrown_signal(), SIGINT);
    EXPECT_EQ(thrown_signal(), 0);
}

TEST(Termination, WhileOneIsActedOnNoOtherIsThrownAndLaterSignalsGoWithIt) {
    install_termination_handlers();
    std::raise(SIGTERM);
    try {
        check_termination();
        ADD_FAILURE() << "no termination thrown";
    } catch (const Terminated& terminated) {
        EXPECT_EQ(terminated.signal_number, SIGTERM);
        std::raise(SIGQUIT);
        EXPECT_EQ(pending_termination_signal(), SIGQUIT);  // noted
        const Terminated copy = terminated;  // copies hold it off as well
        EXPECT_EQ(thrown_signal(), 0);
    }
    EXPECT_EQ(pending_termination_signal(), 0);
    // Once that termination is over, a new signal is acted on again.
    std::raise(SIGHUP);
    EXPECT_EQ(thrown_signal(), SIGHUP);
}

TEST(Termination, ASignalDuringAHoldIsThrownAtTheFirstCheckAfterIt) {
    install_termination_handlers();
    {
        const TerminationHold hold;
        std::raise(SIGTERM);
        // The check neither throws nor clears the signal here, which is why SIGTERM is still there
        // once the hold is gone.
        EXPECT_EQ(thrown_signal(), 0);
    }
    EXPECT_EQ(thrown_signal(), SIGTERM);
}

}  // namespace
