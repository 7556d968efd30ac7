/*
 * Tests check_device_registers with three kinds of input: sequences written by hand, random
 * streams and files from a corpus folder. Small builders turn an access, a delay or a line change
 * into operation bytes, and input puts a setup byte in front of them. Every report must come back
 * with an empty failure; that alone would also hold for a stream that does nothing, so the
 * hand-made cases compare exact counts too and the random ones ask for minimum totals.
 */
#include "hardening/device_register_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <vector>

namespace {

// One operation of the input (see device_register_check.h), as bytes.
using Bytes = std::vector<std::uint8_t>;
// The kind fills bits 0-2 and the parameter the bits above: kind 1 with parameter 4, a read of
// register 4, is 1 | 32 = 0x21.
std::uint8_t op(int kind, int parameter) { return static_cast<std::uint8_t>(kind | parameter << 3); }
Bytes write_card(int offset, std::uint8_t value) { return {op(0, offset), value}; }
Bytes read_card(int offset) { return {op(1, offset)}; }
Bytes write_pic(int port, std::uint8_t value) { return {op(2, port - 0x20), value}; }
Bytes read_pic(int port) { return {op(3, port - 0x20)}; }
Bytes delay_us(std::uint8_t passes) { return {op(4, 0), passes}; }
Bytes interrupt_flag(bool on) { return {op(5, on)}; }
Bytes other_line(int line, bool high) { return {op(6, line | (high ? 8 : 0))}; }
Bytes handler_eoi(bool on) { return {op(7, on)}; }

// Two operations, since a start needs the bit to fall. The second write also leaves the high byte
// selected with the strobes at 00, so a read of register 4 right after shows the busy bit.
const Bytes START = [] {
    Bytes bytes = write_card(3, 0x41);  // start bit high, high byte selected
    const Bytes fall = write_card(3, 0x01);
    bytes.insert(bytes.end(), fall.begin(), fall.end());
    return bytes;
}();

// Setup byte 1: the card on IRQ 3 (masked at power-on: 0xB8), loopback wiring, untraced.
Bytes input(std::uint8_t setup, std::initializer_list<Bytes> operations) {
    Bytes bytes = {setup};
    for (const Bytes& operation : operations) bytes.insert(bytes.end(), operation.begin(), operation.end());
    return bytes;
}

// The counts are exact and stand in the order of the report's fields from conversions on, so a
// case that quietly delivers nothing fails as well.
struct RegisterCase {
    const char* name;
    Bytes input;
    unsigned conversions, busy_reads, done_reads, card_interrupts, other_interrupts, withdrawn;
};

// Expected counts from the register map: a conversion is busy for 25 us from
// the write that starts it; a read takes 1 us, a write 0.75 us, a delay pass 1 us.
const RegisterCase REGISTER_CASES[] = {
    {"busy until the conversion time has passed, to the nanosecond",
     // Start at t; reads at t + 1 us (busy), t + 24 us (busy), t + 25 us (done).
     input(1, {START, read_card(4), delay_us(22), read_card(4), read_card(4)}), 1, 3, 1, 0, 0, 0},
    {"the ADC drives its data only while the read strobes are 00",
     input(1, {START, write_card(3, 0x31), read_card(4), write_card(3, 0x01), read_card(4), read_card(5), read_card(6)}),
     1, 1, 0, 0, 0, 0},
    {"digital outputs come back through the loopback, not with the wiring open",
     input(1, {write_card(6, 0x5A), write_card(7, 0xA5), read_card(6), read_card(7)}), 0, 0, 0, 0, 0, 0},
    {"open wiring", input(9, {write_card(6, 0x5A), read_card(6), read_card(7)}), 0, 0, 0, 0, 0, 0},
    {"the conversion's end interrupts on the unmasked line",
     input(1, {write_pic(0x21, 0xB0), write_card(5, 1), START, delay_us(30), read_pic(0x21)}), 1, 0, 0, 1, 0, 0},
    {"a masked request is withdrawn by the next start, the next end comes in once unmasked",
     input(1, {write_card(5, 1), START, delay_us(30), START, write_pic(0x21, 0xB0), delay_us(30)}), 2, 0, 0, 1, 0, 1},
    {"IRQ_ENABLE off withdraws the request; on again raises none",
     input(1, {write_card(5, 1), START, delay_us(30), write_card(5, 0), write_card(5, 1), write_pic(0x21, 0xB0), delay_us(30)}),
     1, 0, 0, 0, 0, 1},
    {"priorities: a lower line waits for the EOI, a higher one comes in, EOIs end the highest first",
     input(1, {handler_eoi(false), write_pic(0x21, 0x00), write_card(5, 1), START, delay_us(30),
               other_line(6, true), delay_us(1), write_pic(0x20, 0x0B), read_pic(0x20), other_line(1, true), delay_us(1),
               read_pic(0x20), write_pic(0x20, 0x20), read_pic(0x20), write_pic(0x20, 0x0A), read_pic(0x20),
               write_pic(0x20, 0x63), delay_us(1), write_pic(0x20, 0x66), other_line(6, false), other_line(1, false)}),
     1, 0, 0, 1, 2, 0},
    {"with IF clear a request waits; IF set lets it in at once; a line dropped before it is taken withdraws it",
     input(0, {interrupt_flag(false), other_line(1, true), delay_us(5), read_pic(0x20), interrupt_flag(true),
               other_line(1, false), interrupt_flag(false), other_line(1, true), other_line(1, false), interrupt_flag(true)}),
     0, 0, 0, 0, 1, 1},
    {"traced accesses take the same path through the registers",
     input(17, {write_pic(0x21, 0xB0), write_card(5, 1), START, read_card(4), delay_us(30), read_card(4)}), 1, 2, 1, 1, 0, 0},
};

TEST(DeviceRegisterCheck, HandMadeSequencesKeepEveryProperty) {
    for (const RegisterCase& c : REGISTER_CASES) {
        SCOPED_TRACE(c.name);
        const DeviceRegisterReport report = check_device_registers(c.input);
        EXPECT_EQ(report.failure, "");
        EXPECT_EQ(report.conversions, c.conversions);
        EXPECT_EQ(report.busy_reads, c.busy_reads);
        EXPECT_EQ(report.done_reads, c.done_reads);
        EXPECT_EQ(report.card_interrupts, c.card_interrupts);
        EXPECT_EQ(report.other_interrupts, c.other_interrupts);
        EXPECT_EQ(report.withdrawn, c.withdrawn);
    }
}

// Operations weighted towards what reaches conversions and interrupts, from a fixed seed.
Bytes random_input(std::mt19937& random) {
    Bytes bytes = {static_cast<std::uint8_t>(random())};
    // 1 to 300 choices; START counts as one but adds two operations.
    const std::size_t operations = 1 + random() % 300;
    for (std::size_t i = 0; i < operations; ++i) {
        const unsigned pick = random() % 8;
        const auto any = static_cast<std::uint8_t>(random());
        if (pick < 2) {
            bytes.insert(bytes.end(), START.begin(), START.end());
        } else if (pick < 3) {
            const Bytes enable = write_card(5, any & 1);
            bytes.insert(bytes.end(), enable.begin(), enable.end());
        } else if (pick < 4) {
            bytes.push_back(op(1, 4));
        } else if (pick < 5) {
            // 0 to 39 passes of 1 us against a conversion of 25 us, so delays land on both sides
            // of its end.
            bytes.insert(bytes.end(), {op(4, 0), static_cast<std::uint8_t>(any % 40)});
        } else if (pick < 6) {
            // A bit survives the AND of two random bytes one time in four, so a line is left
            // unmasked three times in four.
            const Bytes mask = write_pic(0x21, static_cast<std::uint8_t>(any & random()));  // mostly unmasking
            bytes.insert(bytes.end(), mask.begin(), mask.end());
        } else {
            // Where the first byte is an operation without an argument, the second is decoded as
            // an operation of its own.
            bytes.insert(bytes.end(), {any, static_cast<std::uint8_t>(random())});  // any operation
        }
    }
    return bytes;
}

TEST(DeviceRegisterCheck, RandomStreamsFromAFixedSeed) {
    // The generator's output is fixed by the C++ standard and is used here without a distribution,
    // so the streams are the same in every run.
    std::mt19937 random(20240602);
    DeviceRegisterReport total;
    for (int i = 0; i < 1000; ++i) {
        const DeviceRegisterReport report = check_device_registers(random_input(random));
        // Stops at the first failing stream; its number and the fixed seed are enough to produce
        // it again.
        ASSERT_EQ(report.failure, "") << "stream " << i;
        // About 150 choices a stream, a quarter of them START, make some 37,000 conversions
        // expected in 1000 streams, well above the limit below.
        total.conversions += report.conversions;
        total.done_reads += report.done_reads;
        total.card_interrupts += report.card_interrupts;
        total.other_interrupts += report.other_interrupts;
        total.withdrawn += report.withdrawn;
    }
    // The streams reach every path often.
    EXPECT_GT(total.conversions, 20000u);
    EXPECT_GT(total.done_reads, 2000u);
    EXPECT_GT(total.card_interrupts, 500u);
    EXPECT_GT(total.other_interrupts, 500u);
    EXPECT_GT(total.withdrawn, 1000u);
}

// Inputs the fuzzer found or that seed it, kept as regression cases.
TEST(DeviceRegisterCheck, CorpusReplays) {
    unsigned files = 0;
    // A missing folder throws here and so fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(DEVICE_REGISTER_CORPUS_DIR)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        // Reads raw bytes without skipping whitespace; the extra parentheses keep the line from
        // being parsed as a function declaration.
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(check_device_registers(bytes).failure, "") << entry.path();
        ++files;
    }
    // Without this an empty folder would pass with nothing checked.
    EXPECT_GT(files, 0u);
}

}  // namespace
