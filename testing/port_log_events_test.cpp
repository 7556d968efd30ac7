/*
 * Checks the log reader on a small temporary file, and the comparison and the port filter on
 * literal event lists.
 */
#include "testing/port_log_events.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(PortLogEventsTest, ReadsEventsWithoutTimesAndNotesTimesOutOfOrder) {
    const std::string path = testing::TempDir() + "port_log_events_test.log";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << "# x port log; t in ns of simulated time\n"
                           "10 out 0x302 0x07\n"
                           "10 in 0x304 0x8f\n"
                           "9 int 0x0b\n"
                           "# truncated\n";
    const PortLogEvents log = read_port_log_events(path);
    EXPECT_EQ(log.header, "# x port log; t in ns of simulated time");
    EXPECT_EQ(log.events, (std::vector<std::string>{"out 0x302 0x07", "in 0x304 0x8f", "int 0x0b"}));
    EXPECT_EQ(log.comments, std::vector<std::string>{"# truncated"});
    // The 9 after the second 10 clears the flag; the line still has a decimal time, so the log
    // stays well formed.
    EXPECT_FALSE(log.times_in_order);
    EXPECT_TRUE(log.well_formed);
}

TEST(PortLogEventsTest, NamesTheFirstDifferenceOfTwoSequences) {
    const std::vector<std::string> a = {"out 0x302 0x07", "in 0x304 0x8f"};
    EXPECT_EQ(event_sequence_difference(a, a), "");
    EXPECT_EQ(event_sequence_difference(a, {"out 0x302 0x07", "in 0x304 0x0f"}),
              "event 2: expected 'in 0x304 0x8f', got 'in 0x304 0x0f'");
    // The common part matches, so the message gives the two lengths and the first event that only
    // one side has.
    EXPECT_EQ(event_sequence_difference(a, {"out 0x302 0x07"}), "expected 2 events, got 1; first missing: 'in 0x304 0x8f'");
    EXPECT_EQ(event_sequence_difference({}, a), "expected 0 events, got 2; first extra: 'out 0x302 0x07'");
}

TEST(PortLogEventsTest, CardPortEventsAreTheAccessesTo0x300To0x307Only) {
    // 0x2ff and 0x308 lie just outside the range on either side; "int 0x0b" and "iret" must not be
    // mistaken for reads.
    EXPECT_EQ(card_port_events({"out 0x021 0xb0", "out 0x300 0x01", "int 0x0b", "in 0x307 0xff", "in 0x308 0xff",
                                "out 0x2ff 0x00", "out 0x020 0x20", "iret", "in 0x304 0x8f"}),
              (std::vector<std::string>{"out 0x300 0x01", "in 0x307 0xff", "in 0x304 0x8f"}));
}

}  // namespace
