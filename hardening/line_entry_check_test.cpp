#include "hardening/line_entry_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hardening/line_entry_case.h"

namespace {

// Header bytes of check_line_entry: int or real entry and the prompt, start column, start row.
std::vector<std::uint8_t> entry_input(bool real, int prompt, int column, int row, std::string_view keys) {
    std::vector<std::uint8_t> input = {static_cast<std::uint8_t>((real ? 1 : 0) | prompt << 1),
                                       static_cast<std::uint8_t>(column - 1), static_cast<std::uint8_t>(row - 1)};
    for (const char key : keys) input.push_back(static_cast<std::uint8_t>(key));
    return input;
}

struct EntryCase {
    const char* name;
    const ProgramSettings& program;
    bool real;
    int column;  // where the prompt "? " is written
    std::string_view keys;
    std::vector<double> yielded;
    unsigned refused;
};

// Each case is checked twice: by its own expected values, and by the checker's
// reading of the screen, so a checker that saw nothing would fail here too.
const EntryCase ENTRY_CASES[] = {
    {"digits", IOTEST3, false, 1, "12\r", {12}, 0},
    {"backspace corrects", IOTEST3, false, 1, "19\b3\r", {13}, 0},
    {"letters go on in the next row", IOTEST3, false, 1, "abc\r7\r", {7}, 1},
    {"leading number of the line", IOTEST3, false, 1, "42abc\r", {42}, 0},
    {"whole number past 16 bits is no value", IOTEST2, false, 1, "32768\r-32768\r", {-32768}, 1},
    {"real beyond double is no value", IOTEST4, true, 1, "1e999\r2.5\r", {2.5}, 1},
    {"hex and inf are not numbers", IOTEST4, true, 1, "inf\r0x10\r", {0}, 1},
    {"Enter alone yields 0 in iotest1", IOTEST1, true, 1, "\r", {0}, 0},
    {"overflow row, then correction in iotest1", IOTEST1, false, 1, "40000\r5\r", {5}, 1},
    {"non-number gets the correction row in iotest1", IOTEST1, true, 1, "1,5\r1.5\r", {1.5}, 1},
    {"extended keys are ignored", IOTEST3, false, 1, std::string_view("\0\x3b" "4\0\x48" "2\r", 7), {42}, 0},
    {"twenty characters at most", IOTEST3, true, 1, "1234567890123456789012345\r", {12345678901234567890.0}, 0},
    {"field ends at column 80", IOTEST3, true, 73, "123456789\r", {123456}, 0},
    {"iotest1 field ends at column 80 too", IOTEST1, false, 75, "1234\b\b99\r", {1299}, 0},
};

TEST(LineEntryCheck, CasesYieldWhatTheScreenShows) {
    for (const EntryCase& c : ENTRY_CASES) {
        SCOPED_TRACE(c.name);
        const LineEntryReport report = check_line_entry(entry_input(c.real, 1, c.column, 3, c.keys), c.program.console);
        EXPECT_EQ(report.failure, "");
        EXPECT_EQ(report.yielded, c.yielded);
        EXPECT_EQ(report.refused, c.refused);
    }
}

TEST(LineEntryCheck, Iotest1ErrorRowsAtTheBottomOfTheRegionLeaveRow25) {
    // Refused lines on rows 23 and 24 scroll rows 1 to 24 only; row 25 is watched by the checker.
    const LineEntryReport report = check_line_entry(entry_input(false, 3, 1, 23, "x\r99999\ry\r-7\r"), IOTEST1.console);
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(report.refused, 3u);
    EXPECT_EQ(report.yielded, std::vector<double>{-7});
}

// Keys that matter to a number, with the odd other key, from a fixed seed.
std::vector<std::uint8_t> random_input(std::mt19937& random) {
    static constexpr std::string_view NUMBER_KEYS = "0123456789-+.eE \b\r\r";
    std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                       static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
    const std::size_t keys = 1 + random() % 120;
    for (std::size_t i = 0; i < keys; ++i) {
        const unsigned pick = random() % 16;
        if (pick < 12) {
            input.push_back(static_cast<std::uint8_t>(NUMBER_KEYS[random() % NUMBER_KEYS.size()]));
        } else if (pick < 14) {
            input.push_back(static_cast<std::uint8_t>(random()));  // any byte; 0 starts an extended key
        } else {
            input.push_back(0);
            input.push_back(static_cast<std::uint8_t>(random()));
        }
    }
    return input;
}

TEST(LineEntryCheck, RandomStreamsFromAFixedSeed) {
    std::mt19937 random(20240601);
    unsigned values = 0;
    unsigned refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::vector<std::uint8_t> input = random_input(random);
        const LineEntryReport report = check_line_entry_case(input);
        ASSERT_EQ(report.failure, "") << "stream " << i << " under " << line_entry_program(input[0]).name;
        values += report.values;
        refused += report.refused;
    }
    // The streams reach both ends of an entry often.
    EXPECT_GT(values, 4000u);
    EXPECT_GT(refused, 2000u);
}

// Inputs the fuzzer found or that seed it, kept as regression cases.
TEST(LineEntryCheck, CorpusReplays) {
    unsigned files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(LINE_ENTRY_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(check_line_entry_case(input).failure, "") << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
