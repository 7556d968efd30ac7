/*
 * Checks the discovery against a temporary folder laid out like the sysfs class folder, so neither
 * the card nor its driver is needed. Each fixture test writes its own uioN/name files and passes
 * the folder in place of the default; the folder is removed after each test.
 */
#include "platform/host/uio_discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

struct UioClassDir : ::testing::Test {
    // The process id keeps test processes running at the same time out of each other's folders.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("uio_class_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void device(const std::string& folder, const std::string& name) {
        std::filesystem::create_directories(dir / folder);
        std::ofstream(dir / folder / "name") << name << "\n";
    }
};

// The first card device in numeric order (uio2 before uio10), other devices passed over.
TEST_F(UioClassDir, FindsTheFirstCardDeviceInNumericOrder) {
    device("uio0", "other_device");
    // Both sort by text and are created with 10 ahead of 2, so only a numeric comparison picks
    // uio2.
    device("uio10", "iotest_card_0x300_irq5");
    device("uio2", "iotest_card_0x300_irq9");
    const auto found = find_card_uio_device(dir.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->node, "/dev/uio2");
    EXPECT_EQ(found->kernel_irq, 9);
}

TEST_F(UioClassDir, NoCardDeviceOrNoClassFolderFindsNothing) {
    device("uio0", "iotest_card_0x310_irq3");
    // The prefix matches here, but the IRQ is not a number; the device above already fails on its
    // port.
    device("uio1", "iotest_card_0x300_irqX");
    EXPECT_FALSE(find_card_uio_device(dir.string()));
    EXPECT_FALSE(find_card_uio_device((dir / "missing").string()));
}

TEST_F(UioClassDir, NamedDeviceTakesItsLineFromSysfsElseTheDefault) {
    device("uio3", "iotest_card_0x300_irq7");
    EXPECT_EQ(named_uio_device("/dev/uio3", dir.string()).kernel_irq, 7);
    EXPECT_EQ(named_uio_device("/dev/uio4", dir.string()).kernel_irq, DEFAULT_KERNEL_IRQ);
    // A node not called uioN skips the sysfs lookup and still keeps its path.
    EXPECT_EQ(named_uio_device("/tmp/fake_uio", dir.string()).kernel_irq, DEFAULT_KERNEL_IRQ);
    EXPECT_EQ(named_uio_device("/tmp/fake_uio", dir.string()).node, "/tmp/fake_uio");
}

TEST(UioDiscovery, KernelIrqNineIsTheAtsLineTwo) {
    EXPECT_EQ(pic_line_of_kernel_irq(9), 2);
    EXPECT_EQ(pic_line_of_kernel_irq(3), 3);
    EXPECT_EQ(pic_line_of_kernel_irq(7), 7);
    EXPECT_EQ(pic_line_of_kernel_irq(10), -1);
    EXPECT_EQ(pic_line_of_kernel_irq(0), -1);
}

}  // namespace
