/*
 * Drives the simulated card through the PC's port instructions, as a program would, and compares
 * what comes back with the card's own peeks. The fixture builds a whole unpaced machine and offers
 * the bus sequences for loading a DAC and for converting an input. Tests that need other wiring,
 * another jumper or no card build their own machine. The fault tests pass fault texts into the
 * machine's configuration, because the card takes its faults when it is constructed.
 */
#include "platform/sim/card_model.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace {
constexpr std::uint16_t DAC_LO = 0x300, DAC_HI = 0x301, DAC_CTL = 0x302, ADC_CTL = 0x303, ADC_DAT = 0x304,
                        IRQ_EN = 0x305, DIO_HI = 0x306, DIO_LO = 0x307;

std::unique_ptr<SimMachine> make_machine(MachineConfig config = {}) {
    // Overrides whatever pace the caller's configuration holds.
    config.pace = Pace::unpaced;
    auto created = SimMachine::create(config, "iotest3");
    return std::move(std::get<std::unique_ptr<SimMachine>>(created));
}

class CardModelTest : public ::testing::Test {
protected:
    // The references point into the machine, so machine must be declared before pc and card. The
    // card is dereferenced without a check, so this fixture needs a configuration with a card
    // present.
    explicit CardModelTest(MachineConfig config = {}) : machine(make_machine(config)), pc(machine->pc()), card(*machine->card_model()) {}

    // The load sequence: select, both data bytes, strobes 11, 10, 00.
    void dac_load(int channel, std::uint16_t code) {
        // The mask 0xCF keeps the strobe bits low whatever the channel. Out-of-range channels are
        // allowed on purpose: 0 gives 0xCF and 9 gives 0x08.
        const auto c = static_cast<std::uint8_t>((channel - 1) & 0xCF);
        pc.out(DAC_CTL, c);
        pc.out(DAC_LO, static_cast<std::uint8_t>(code));
        pc.out(DAC_HI, static_cast<std::uint8_t>(code >> 8));
        pc.out(DAC_CTL, c | 0x30);
        // The code is latched by this write, so both data bytes have to be out before it.
        pc.out(DAC_CTL, c | 0x20);
        pc.out(DAC_CTL, c);
    }
    // Select with START high, then the start pulse (START low), then START high again.
    void start(int channel) {
        // The input number goes into bits 3-1: channel 6 gives 5 x 2 = 0x0A.
        const auto m = static_cast<std::uint8_t>(((channel - 1) * 2) & 0x0E);
        pc.out(ADC_CTL, 0xF1 | m);
        // Bit 6 falls here, which samples the input and starts the conversion. Raising it again
        // afterwards gives the next start an edge to fall from.
        pc.out(ADC_CTL, 0x11 | m);
        pc.out(ADC_CTL, 0x71 | m);
    }
    std::uint8_t read_high() {
        // Strobes 00 with the high byte selected. Bit 6 stays high, so reading does not start a
        // conversion, and the cleared input bits do not matter because the input was chosen at the
        // start pulse.
        pc.out(ADC_CTL, 0x41);
        const std::uint8_t high = pc.in(ADC_DAT);
        pc.out(ADC_CTL, 0x71);
        return high;
    }
    std::uint8_t read_low() {
        pc.out(ADC_CTL, 0x40);
        const std::uint8_t low = pc.in(ADC_DAT);
        pc.out(ADC_CTL, 0xF0);
        return low;
    }
    std::uint16_t convert(int channel) {
        start(channel);
        pc.delay_loop(100);
        const std::uint8_t high = read_high();
        // The high byte is not masked: a conversion still busy would put bit 7 into bit 15 and
        // fail the comparison with the expected code.
        return static_cast<std::uint16_t>(high << 8 | read_low());
    }

    std::unique_ptr<SimMachine> machine;
    SimPc& pc;
    CardModel& card;
};

TEST_F(CardModelTest, LoopbackConversionReturnsTheCodeOfTheSameChannel) {
    const struct {
        int channel;
        std::uint16_t code;
    } cases[] = {{1, 2048}, {2, 0}, {4, 4095}, {5, 0}, {6, 1}, {8, 4095}, {7, 1234}};
    // All outputs are loaded before the first conversion, so a load that disturbed another channel
    // would show up.
    for (const auto& c : cases) dac_load(c.channel, c.code);
    for (const auto& c : cases) {
        EXPECT_EQ(card.dac_output_code(c.channel), c.code) << "channel " << c.channel;
        EXPECT_EQ(convert(c.channel), c.code) << "channel " << c.channel;
    }
    EXPECT_DOUBLE_EQ(card.dac_output_volts(1), 0.0);
    // 4095 x 0.0025 - 5.12 = 5.1175.
    EXPECT_DOUBLE_EQ(card.dac_output_volts(4), 5.1175);
}

// The data bytes wait in their registers while three wrong strobe changes go by; only then does
// the right one latch them. Bits 2-0 stay 0 in these writes, so DAC 1 is the one selected.
TEST_F(CardModelTest, CodeIsLatchedOnlyWhenTheStrobesGoFrom11To10) {
    pc.out(DAC_LO, 0x34);
    pc.out(DAC_HI, 0x02);
    pc.out(DAC_CTL, 0x20);  // 00 -> 10
    pc.out(DAC_CTL, 0x30);  // 10 -> 11
    pc.out(DAC_CTL, 0x00);  // 11 -> 00
    EXPECT_EQ(card.dac_latched_code(1), 0);
    pc.out(DAC_CTL, 0x30);
    pc.out(DAC_CTL, 0x20);  // 11 -> 10
    EXPECT_EQ(card.dac_latched_code(1), 0x0234);
}

TEST_F(CardModelTest, TwelveBitsDriveTheOutputAndThreeBitsSelectTheDac) {
    dac_load(3, 0xF123);
    EXPECT_EQ(card.dac_latched_code(3), 0xF123);
    EXPECT_EQ(card.dac_output_code(3), 0x123);
    dac_load(9, 777);  // select 0x08: bit 3 is not decoded, DAC 1
    EXPECT_EQ(card.dac_output_code(1), 777);
    dac_load(0, 555);  // select 0xCF: DAC 8
    EXPECT_EQ(card.dac_output_code(8), 555);
}

TEST_F(CardModelTest, BusyStaysSetForTheConversionTime) {
    dac_load(2, 0x0ABC);
    start(2);
    const std::uint64_t started = pc.now_ns();
    EXPECT_TRUE(card.converting());
    // Only the busy bit is compared, because the lower bits still show the previous result.
    EXPECT_EQ(read_high() & 0x80, 0x80);
    // Waits until about 3 us before the end, counting the time already spent on port accesses.
    // With 2000 ns gone, for instance, (25000 - 2000) / 1000 - 3 = 20.
    pc.delay_loop(static_cast<unsigned>((CardModel::DEFAULT_CONVERSION_TIME_NS - (pc.now_ns() - started)) / 1000 - 3));
    EXPECT_EQ(read_high() & 0x80, 0x80);  // still within 25 us of the start pulse
    pc.delay_loop(3);
    // The whole byte is compared now: 0x0A means that busy has dropped and bits 11-8 of 0x0ABC are
    // in place.
    EXPECT_EQ(read_high(), 0x0A);
    EXPECT_EQ(read_low(), 0xBC);
    EXPECT_FALSE(card.converting());
}

TEST_F(CardModelTest, InputIsSampledAtTheStartPulse) {
    dac_load(5, 100);
    start(5);
    // Changes the looped-back voltage while the conversion is running; the result must still be
    // the 100 that was held at the start.
    dac_load(5, 200);
    pc.delay_loop(100);
    const std::uint8_t high = read_high();
    EXPECT_EQ(high << 8 | read_low(), 100);
}

TEST_F(CardModelTest, DataLinesAreDrivenOnlyDuringTheReadStrobe) {
    dac_load(1, 0x0123);
    convert(1);
    pc.out(ADC_CTL, 0x71);  // strobes 11, high byte selected
    EXPECT_EQ(pc.in(ADC_DAT), 0xFF);
    pc.out(ADC_CTL, 0x41);
    EXPECT_EQ(pc.in(ADC_DAT), 0x01);
}

TEST_F(CardModelTest, DigitalOutputsLoopBackPortByPort) {
    // Different values on the two ports, so swapped ports would not pass.
    pc.out(DIO_HI, 0xA5);
    pc.out(DIO_LO, 0x3C);
    EXPECT_EQ(pc.in(DIO_HI), 0xA5);
    EXPECT_EQ(pc.in(DIO_LO), 0x3C);
    EXPECT_EQ(card.digital_output(DIO_HI), 0xA5);
    // Write-only ports read as undriven.
    EXPECT_EQ(pc.in(DAC_CTL), 0xFF);
}

TEST_F(CardModelTest, InterruptOutputRisesAtConversionEndWhileEnabledAndReachesTheJumperedLine) {
    start(1);
    pc.delay_loop(100);
    EXPECT_FALSE(card.irq_output());  // not enabled
    // The first conversion has already ended with interrupts off, and turning them on must not
    // bring its interrupt back.
    pc.out(IRQ_EN, 1);
    EXPECT_FALSE(card.irq_output());  // enabling alone raises nothing
    start(1);
    pc.delay_loop(100);  // no card access: the end comes by the clock
    EXPECT_TRUE(card.irq_output());
    EXPECT_EQ(pc.pic().request_register(), 1u << 3);  // IRQ 3 is masked: latched, not taken
    // The request register was checked before this start, which lowers the output and lets the
    // next conversion end make a new rising edge.
    start(1);
    EXPECT_FALSE(card.irq_output());  // dropped at the next start
    pc.delay_loop(100);
    EXPECT_TRUE(card.irq_output());
    pc.out(IRQ_EN, 0);
    EXPECT_FALSE(card.irq_output());
}

TEST(CardModelJumper, InterruptGoesOnlyToTheChosenLine) {
    MachineConfig config;
    config.irq_line = 5;
    auto machine = make_machine(config);
    SimPc& pc = machine->pc();
    pc.out(IRQ_EN, 1);
    // Input 1 is started by hand, with START high and then low. START is not raised again because
    // only one conversion is needed.
    pc.out(ADC_CTL, 0xF1);
    pc.out(ADC_CTL, 0x11);
    pc.delay_loop(100);
    EXPECT_EQ(pc.pic().request_register(), 1u << 5);
}

TEST(CardModelOpen, OpenInputsReadTheirFloatingLevels) {
    MachineConfig config;
    config.wiring = Wiring::open;
    auto machine = make_machine(config);
    SimPc& pc = machine->pc();
    CardModel& card = *machine->card_model();
    // The outputs are set to 0 so that the 0xFF read back can only be the floating level and not a
    // loopback.
    pc.out(DIO_HI, 0x00);
    EXPECT_EQ(pc.in(DIO_HI), 0xFF);
    EXPECT_EQ(pc.in(DIO_LO), 0xFF);
    for (int channel = 1; channel <= 8; ++channel) {
        EXPECT_EQ(card.analog_input_code(channel), channel <= 4 ? 2048 : 0) << channel;
    }
    card.set_input_volts(6, 1.0);
    // 1.0 V / 0.0025 = 400 on an input whose range starts at 0 V.
    EXPECT_EQ(card.analog_input_code(6), 400);
    card.set_input_volts(1, 9.0);  // beyond the range: clamped
    EXPECT_EQ(card.analog_input_code(1), 4095);
}

TEST(CardModelAbsent, NoCardMeansEveryCardPortReadsFF) {
    MachineConfig config;
    config.card = CardPresence::absent;
    auto machine = make_machine(config);
    EXPECT_EQ(machine->card_model(), nullptr);
    for (std::uint16_t port = 0x300; port <= 0x307; ++port) {
        // The write before each read shows that nothing at the port keeps a value.
        machine->pc().out(port, 0x00);
        EXPECT_EQ(machine->pc().in(port), 0xFF) << port;
    }
}
}  // namespace

namespace {
MachineConfig with_faults(std::initializer_list<const char*> texts) {
    MachineConfig config;
    // A refused text is reported as a failure but does not stop the loop, so the machine is still
    // built with the remaining faults.
    for (const char* text : texts) EXPECT_TRUE(config.faults.add(text)) << text;
    return config;
}

class CardModelFaultTest : public CardModelTest {
protected:
    // The texts become a configuration before the base constructor builds the machine. The card
    // keeps its own copy of the faults, so changing the configuration later would have no effect
    // on it.
    explicit CardModelFaultTest(std::initializer_list<const char*> texts) : CardModelTest(with_faults(texts)) {}
};

class CardModelAnalogFaults : public CardModelFaultTest {
protected:
    CardModelAnalogFaults() : CardModelFaultTest({"aout:2:dead", "ain:3:stuck:77", "ain:4:gain:0.5", "ain:4:offset:3", "analog:5,8:crossed"}) {}
};

TEST_F(CardModelAnalogFaults, EachInputConvertsWhatItsFaultMakes) {
    // Each output gets its own code, so a converted value tells which output it came from.
    for (int channel = 1; channel <= 8; ++channel) dac_load(channel, static_cast<std::uint16_t>(1000 + channel));
    const struct {
        int channel;
        std::uint16_t code;
    } expected[] = {
        {1, 1001},  // healthy
        {2, 2048},  // the dead output sits at 0 V, mid-scale on a bipolar input
        {3, 77},    // stuck
        {4, 505},   // 1004 x 0.5 + 3
        {5, 1008},  // crossed with 8
        {6, 1006},
        {8, 1005},
    };
    // Input 2 sees 0 V from its dead output, and (0 + 5.12) / 0.0025 = 2048. Inputs 5 and 8 return
    // each other's codes.
    for (const auto& e : expected) EXPECT_EQ(convert(e.channel), e.code) << "channel " << e.channel;
    EXPECT_EQ(card.dac_output_code(2), 1002);  // the DAC's latch still takes the code
    EXPECT_DOUBLE_EQ(card.dac_output_volts(2), 0.0);
}

class CardModelDigitalFaults : public CardModelFaultTest {
protected:
    CardModelDigitalFaults() : CardModelFaultTest({"dio:1:stuck1", "dio:14:stuck0", "dio:2,10:shorted"}) {}
};

TEST_F(CardModelDigitalFaults, InputBitsReadTheirFaults) {
    const struct {
        std::uint8_t higher, lower, read_higher, read_lower;
    } cases[] = {
        {0x00, 0x00, 0x00, 0x02},  // bit 1 stuck at 1
        {0xFF, 0xFF, 0xBF, 0xFF},  // bit 14 stuck at 0
        {0x04, 0x04, 0x04, 0x06},  // bits 2 and 10 both 1
        {0x04, 0x00, 0x00, 0x02},  // bit 10 alone: pulled down by bit 2
        {0x00, 0x04, 0x00, 0x02},
    };
    for (const auto& c : cases) {
        // Both ports are written before either is read, since the short joins a bit of each. For
        // 0x04 / 0x00 the word is 0x0400; bit 2 is 0 and pulls bit 10 down, then bit 1 is stuck
        // high, leaving 0x0002.
        pc.out(DIO_HI, c.higher);
        pc.out(DIO_LO, c.lower);
        EXPECT_EQ(pc.in(DIO_HI), c.read_higher) << int{c.higher} << "/" << int{c.lower};
        EXPECT_EQ(pc.in(DIO_LO), c.read_lower) << int{c.higher} << "/" << int{c.lower};
    }
}

class CardModelNoIrq : public CardModelFaultTest {
protected:
    CardModelNoIrq() : CardModelFaultTest({"irq:none"}) {}
};

TEST_F(CardModelNoIrq, UnconnectedInterruptNeverReachesThePic) {
    pc.out(IRQ_EN, 1);
    start(1);
    pc.delay_loop(100);
    EXPECT_EQ(pc.pic().request_register(), 0u);
    // DAC 1 has not been loaded, so its latch holds the power-on 0, which is -5.12 V and converts
    // back to code 0.
    EXPECT_EQ(convert(1), 0);  // the conversion itself still works
}

std::vector<std::uint16_t> noisy_codes(std::uint64_t seed, unsigned lsb) {
    MachineConfig config = with_faults({"ain:6:noise:0"});
    // The amplitude and the seed arrive as numbers and are set directly in the fields; index 5 is
    // input 6. This has to happen before the machine is made, because the card copies the faults
    // and starts its generator from the seed then.
    config.faults.ain_noise[5] = lsb;
    config.faults.seed = seed;
    auto machine = make_machine(config);
    SimPc& pc = machine->pc();
    machine->card_model()->set_input_volts(6, 5.0);  // code 2000
    std::vector<std::uint16_t> codes;
    for (int i = 0; i < 200; ++i) {
        // 0xFB, 0x1B and 0x7B carry 101 in bits 3-1, which is input 6, and bit 6 falls at the
        // second write. 0x4B and 0x4A then select the high and the low byte with the strobes at
        // 00.
        pc.out(ADC_CTL, 0xFB);
        pc.out(ADC_CTL, 0x1B);
        pc.out(ADC_CTL, 0x7B);
        pc.delay_loop(100);
        pc.out(ADC_CTL, 0x4B);
        const std::uint8_t high = pc.in(ADC_DAT);
        pc.out(ADC_CTL, 0x4A);
        codes.push_back(static_cast<std::uint16_t>((high & 0x0F) << 8 | pc.in(ADC_DAT)));
        pc.out(ADC_CTL, 0xFA);
    }
    return codes;
}

TEST(CardModelNoise, NoiseStaysWithinItsBoundsCoversThemAndRepeatsWithTheSeed) {
    const std::vector<std::uint16_t> codes = noisy_codes(1, 3);
    std::set<int> seen;
    for (std::uint16_t code : codes) seen.insert(code);
    // Equality of the sets checks both directions: no code lies outside 2000 +- 3, and each of the
    // seven values turned up within the 200 conversions.
    EXPECT_EQ(seen, (std::set<int>{1997, 1998, 1999, 2000, 2001, 2002, 2003}));
    // A new machine with the same seed must repeat the whole sequence in order, not just the same
    // set of codes.
    EXPECT_EQ(noisy_codes(1, 3), codes);
    EXPECT_NE(noisy_codes(2, 3), codes);
}
}  // namespace
