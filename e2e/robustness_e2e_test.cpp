// The terminal shrunk below 80 x 25 while the panel runs, then enlarged
// again: the notice, then the exact screen, and the program's state kept:
// keys typed meanwhile count, an entry half typed goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/robustness_support.h"
#include "e2e/tmux_session.h"

namespace {

using namespace std::chrono_literals;

const char* const MENU = "Ihr Wunsch ? :";
const char* const PANEL = "AIN  1";

std::string notice(int columns, int rows) {
    return "Terminal too small: 80 x 25 needed (now " + std::to_string(columns) + " x " + std::to_string(rows) + ")";
}

// Polls until the pane shows exactly these rows.
bool wait_for_screen(const TmuxSession& session, const std::vector<std::string>& rows) {
    const auto deadline = std::chrono::steady_clock::now() + TmuxSession::DEFAULT_TIMEOUT;
    while (session.capture() != rows) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ResizeDuringThePanel : public testing::TestWithParam<const char*> {};

TEST_P(ResizeDuringThePanel, NoticeThenTheExactScreenWithNothingLost) {
    TmuxSession session({robustness::binary(GetParam())});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"5"});
    ASSERT_TRUE(session.wait_for(PANEL));
    session.send_keys({"F3"});
    session.send_keys({"F3"});
    ASSERT_TRUE(session.wait_for(" 0.495")) << session.capture_text();

    // A key typed while the notice is up still reaches the panel.
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_for(notice(60, 20))) << session.capture_text();
    session.send_keys({"S-F3"});
    session.resize(80, 25);
    ASSERT_TRUE(session.wait_for(" 0.498")) << session.capture_text();
    EXPECT_EQ(session.capture_text().find("too small"), std::string::npos);

    // An entry half typed: each shrink shows the notice, each enlargement the same screen.
    session.send_keys({"d"});
    ASSERT_TRUE(session.wait_for("Digitaler Wert higher"));
    session.send_keys({"1"});
    session.send_keys({"2"});
    ASSERT_TRUE(session.wait_for("? : 12")) << session.capture_text();
    std::this_thread::sleep_for(100ms);  // the bit rows and fields have settled
    const std::vector<std::string> before = session.capture();
    for (const auto& [columns, rows] : {std::pair{79, 25}, std::pair{80, 24}, std::pair{40, 10}}) {
        SCOPED_TRACE(std::to_string(columns) + " x " + std::to_string(rows));
        session.resize(columns, rows);
        // As much of the notice as the width holds.
        const std::string shown = notice(columns, rows).substr(0, static_cast<std::size_t>(columns));
        ASSERT_TRUE(session.wait_for(shown.substr(0, shown.find_last_not_of(' ') + 1))) << session.capture_text();
        session.resize(80, 25);
        EXPECT_TRUE(wait_for_screen(session, before)) << session.capture_text();
    }
    session.send_keys({"3", "Enter"});
    ASSERT_TRUE(session.wait_for("Digitaler Wert lower")) << session.capture_text();
    session.send_keys({"0", "Enter"});
    // 123 = 0111 1011 on the bit rows, from bit 7 to bit 0.
    EXPECT_TRUE(session.wait_for("_   █   █   █   █   _   █   █")) << session.capture_text();

    session.send_keys({"q"});
    ASSERT_TRUE(session.wait_for(MENU));
    session.send_keys({"0"});
    EXPECT_EQ(session.wait_for_exit(), 0);
    EXPECT_EQ(session.stty_after(), session.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Programs, ResizeDuringThePanel, testing::Values("iotest1", "iotest3"),
                         [](const auto& case_info) { return std::string(case_info.param); });

}  // namespace
