// A full-screen program under cardsim in a real terminal: the terminal is the
// program's own, cardsim adds nothing to it, and keys and Ctrl+C reach it as
// they do without cardsim.
#include <gtest/gtest.h>

#include <string>

#include "e2e/tmux_session.h"

namespace {

std::string binary(const char* name) { return std::string(IOTEST_BIN_DIR) + "/" + name; }
constexpr const char* PROMPT = "           Ihr Wunsch ? :";

TEST(CardsimInTerminal, TheProgramsScreenIsAsWithoutCardsimAndItsExitRestoresTheTerminal) {
    TmuxSession plain({binary("iotest3")});
    ASSERT_TRUE(plain.wait_for(PROMPT));
    TmuxSession supervised({binary("cardsim"), "--", binary("iotest3")});
    ASSERT_TRUE(supervised.wait_for(PROMPT));
    EXPECT_EQ(supervised.capture(), plain.capture());

    supervised.send_keys({"5"});
    ASSERT_TRUE(supervised.wait_for("IN:        _"));
    plain.send_keys({"5"});
    ASSERT_TRUE(plain.wait_for("IN:        _"));
    EXPECT_EQ(supervised.capture(), plain.capture());
    supervised.send_keys({"q"});
    ASSERT_TRUE(supervised.wait_for(PROMPT));
    supervised.send_keys({"0"});
    EXPECT_EQ(supervised.wait_for_exit(), 0);
    EXPECT_EQ(supervised.stty_after(), supervised.stty_before());
}

TEST(CardsimInTerminal, CtrlCEndsTheProgramWithItsOwnStatus) {
    TmuxSession session({binary("cardsim"), "--", binary("iotest3")});
    ASSERT_TRUE(session.wait_for(PROMPT));
    session.send_keys({"C-c"});
    EXPECT_EQ(session.wait_for_exit(), 130);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

}  // namespace
