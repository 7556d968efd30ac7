#include "platform/comedi/device_card.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "card/card_routines.h"
#include "platform/comedi/sample_mapping.h"
#include "platform/host/host_pc.h"
#include "platform/interrupt_services.h"

namespace {
// A device with 16-bit channels over +-10 V whose inputs read back what the
// outputs of the same number put out (as comedi_test does), and 16 digital
// lines whose inputs the test sets.
class LoopbackWorld final : public CardWorld {
public:
    void put_analog_output(int channel, double volts) override {
        puts.push_back({channel, volts});
        samples[static_cast<std::size_t>(channel - 1)] = volts_to_sample(mapping, volts).sample;
    }
    std::optional<double> read_analog_input(int channel, std::uint64_t& took_ns) override {
        took_ns = read_takes_ns;
        ++reads;
        if (channel > connected_inputs) return std::nullopt;
        return sample_to_volts(mapping, samples[static_cast<std::size_t>(channel - 1)]);
    }
    void put_digital_output(std::uint16_t bits, std::uint16_t mask) override { digital_puts.push_back({bits, mask}); }
    std::uint16_t read_digital_input(std::uint16_t wanted) override {
        wanted_reads.push_back(wanted);
        return digital_input;
    }

    struct Put {
        int channel;
        double volts;
    };
    struct DigitalPut {
        std::uint16_t bits;
        std::uint16_t mask;
    };
    SampleMapping mapping = linear_mapping({-10.0, 10.0}, 65535);
    std::array<lsampl_t, 8> samples{};
    std::vector<Put> puts;
    std::vector<DigitalPut> digital_puts;
    std::vector<std::uint16_t> wanted_reads;
    std::uint16_t digital_input = 0;
    std::uint64_t read_takes_ns = 0;
    int connected_inputs = 8;
    int reads = 0;
};

struct DeviceCardTest : ::testing::Test {
    LoopbackWorld world;
    DeviceCard device{world};
    HostPc pc{device, &device, 3};
    CardOn<HostPc> card{pc};

    std::uint16_t convert(int channel) {
        std::uint16_t result = 0;
        card.adc_read(static_cast<std::int16_t>(channel), result);
        return result;
    }
};

// Every 12-bit code comes back through the device's 16-bit steps (0.3 mV, well inside
// the card's 2.5 mV), on the bipolar channels and on the unipolar ones up to 10 V.
TEST_F(DeviceCardTest, EveryCodeComesBackThroughTheDevice) {
    for (int channel : {1, 4, 5, 8}) {
        const int top = channel <= 4 ? 4095 : 4000;  // 4000: 10.000 V, the device's top
        for (int code = 0; code <= top; code += 7) {
            card.dac_write(static_cast<std::int16_t>(channel), static_cast<std::int16_t>(code));
            ASSERT_EQ(convert(channel), code) << "channel " << channel;
        }
    }
}

TEST_F(DeviceCardTest, ALatchPutsOutTheChannelsVoltage) {
    card.dac_write(1, 0);
    card.dac_write(5, 4095);
    card.dac_write(3, 2048);
    ASSERT_EQ(world.puts.size(), 3u);
    EXPECT_EQ(world.puts[0].channel, 1);
    EXPECT_DOUBLE_EQ(world.puts[0].volts, -5.12);
    EXPECT_EQ(world.puts[1].channel, 5);
    EXPECT_DOUBLE_EQ(world.puts[1].volts, 10.2375);
    EXPECT_NEAR(world.puts[2].volts, 0.0, 1e-12);
    // Above the device's 10 V the input reads its top, 10 V: code 4000.
    EXPECT_EQ(convert(5), 4000);
}

TEST_F(DeviceCardTest, AnInputTheDeviceLacksReadsTheOpenLevel) {
    world.connected_inputs = 4;
    card.dac_write(5, 1000);
    card.dac_write(1, 1000);
    EXPECT_EQ(convert(5), CardModel::open_input_code(5));
    EXPECT_EQ(convert(1), 1000);
    EXPECT_EQ(CardModel::open_input_code(1), 2048);
}

// The conversion is the device's reading: once at the start pulse, and busy for at
// least as long as the reading took.
TEST_F(DeviceCardTest, BusyLastsAtLeastAsLongAsTheDevicesReading) {
    world.read_takes_ns = 10'000'000'000;  // far longer than this test
    card.adc_start(2);
    EXPECT_EQ(world.reads, 1);
    EXPECT_TRUE(device.card().converting());
    std::uint16_t result = 0;
    card.adc_read(2, result);  // gives up polling: still busy
    EXPECT_EQ(result & ADC_NO_RESULT, ADC_NO_RESULT);
}

// Straight on the device's ports: through the host PC, its delay loops would take the event.
TEST_F(DeviceCardTest, TheEndOfAConversionIsOneInterruptEvent) {
    const auto start_pulse = [this] {
        device.out(0x303, 0x71);
        device.out(0x303, 0x31);
        device.out(0x303, 0x71);
    };
    EXPECT_FALSE(device.take_event());
    device.out(0x305, 0x01);  // interrupt output on
    start_pulse();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the card's 25 us have passed
    EXPECT_TRUE(device.take_event());
    EXPECT_FALSE(device.take_event());
    device.out(0x305, 0x00);
    start_pulse();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(device.take_event());
}

// The interrupt reaches the program's handler through the host PC's 8259.
TEST_F(DeviceCardTest, TheInterruptReachesTheHandlerOnTheJumperedLine) {
    InterruptServices services(pc);
    static int calls = 0;
    calls = 0;
    services.dos_set_vector(IRQ_VECTOR_BASE + 3, InterruptVector{[](void* context) {
                                                                      ++calls;
                                                                      InterruptServices(*static_cast<HostPc*>(context)).send_end_of_interrupt();
                                                                  },
                                                                  &pc});
    services.write_pic_mask(static_cast<std::uint8_t>(services.read_pic_mask() & ~(1u << 3)));
    card.card_irq_enable();
    card.adc_start(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pc.check_interrupt();
    EXPECT_EQ(calls, 1);
}

TEST_F(DeviceCardTest, DigitalPortsGoToTheDeviceAsSixteenBits) {
    card.dio_write(0x3C, 0xA5);  // DIO_HIGHER first, then DIO_LOWER
    ASSERT_EQ(world.digital_puts.size(), 2u);
    EXPECT_EQ(world.digital_puts[0].bits, 0x3C00);
    EXPECT_EQ(world.digital_puts[0].mask, 0xFF00);
    EXPECT_EQ(world.digital_puts[1].bits, 0x3CA5);
    EXPECT_EQ(world.digital_puts[1].mask, 0x00FF);
    world.digital_input = 0x1281;
    std::uint16_t lower = 0;
    std::uint16_t higher = 0;
    card.dio_read(lower, higher);
    EXPECT_EQ(lower & 0xFF, 0x81);
    EXPECT_EQ(higher & 0xFF, 0x12);
    // Each port's read (0x306 first) asks the device for that port's bits only.
    EXPECT_EQ(world.wanted_reads, (std::vector<std::uint16_t>{0xFF00, 0x00FF}));
}

TEST_F(DeviceCardTest, OtherPortsAreAnEmptyBus) {
    EXPECT_EQ(device.in(0x310), 0xFF);
    EXPECT_EQ(device.in(0x2FF), 0xFF);
    device.out(0x308, 0x12);
    EXPECT_TRUE(world.puts.empty());
    EXPECT_TRUE(world.digital_puts.empty());
}
}  // namespace
