/*
 * Feeds levels and control words to a fresh UioInterrupt in each test and compares the counts it
 * returns.
 */
#include "cardsim/uio_interrupt.h"

#include <gtest/gtest.h>

namespace {

TEST(UioInterruptTest, EachRisingEdgeCountsOnceAndDisablesUntilOneIsWritten) {
    UioInterrupt irq;
    EXPECT_EQ(irq.on_line(true), 1u);
    EXPECT_FALSE(irq.enabled());
    EXPECT_EQ(irq.on_line(true), std::nullopt);  // still high: no new edge
    EXPECT_EQ(irq.on_line(false), std::nullopt);
    EXPECT_EQ(irq.on_control(1), std::nullopt);  // nothing came meanwhile
    EXPECT_TRUE(irq.enabled());
    EXPECT_EQ(irq.on_line(true), 2u);
}

TEST(UioInterruptTest, AnEdgeWhileDisabledIsTakenOnceWhenEnabledAgain) {
    UioInterrupt irq;
    EXPECT_EQ(irq.on_line(true), 1u);
    // The line has to fall in between, or the next on_line(true) would be no edge.
    irq.on_line(false);
    EXPECT_EQ(irq.on_line(true), std::nullopt);
    irq.on_line(false);
    EXPECT_EQ(irq.on_line(true), std::nullopt);  // two edges, remembered as one
    EXPECT_EQ(irq.on_control(1), 2u);
    // The first 1 used up the remembered edge, so the second finds none.
    EXPECT_EQ(irq.on_control(1), std::nullopt);
}

TEST(UioInterruptTest, ZeroDisablesAndOtherWordsChangeNothing) {
    UioInterrupt irq;
    irq.on_control(0);
    EXPECT_EQ(irq.on_line(true), std::nullopt);
    // An edge is pending here, so a 7 that enabled would return a count.
    EXPECT_EQ(irq.on_control(7), std::nullopt);
    EXPECT_FALSE(irq.enabled());
    EXPECT_EQ(irq.on_control(1), 1u);
}

}  // namespace
