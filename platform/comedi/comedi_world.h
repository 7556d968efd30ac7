#pragma once
// A Comedi device as the card's world: the card's analog outputs 1..8 are the
// first analog-output subdevice's channels 0..7, its inputs 1..8 the first
// analog-input subdevice's; each channel in the finest range of the device
// that holds the card channel's span (else the widest), through the
// channel's calibration; the digital bits as digital_mapping.h says. Missing
// outputs ignore writes; missing analog inputs are open, missing digital
// inputs read 0. Every subdevice used is locked for the run.
#include <comedilib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/comedi/digital_mapping.h"
#include "platform/comedi/sample_mapping.h"
#include "platform/host/host_clock.h"
#include "platform/sim/card_world.h"

class ComediWorld final : public CardWorld {
public:
    static constexpr int CHANNELS = 8;
    static constexpr int DIGITAL_BITS = 16;

    // path empty: the first device under /dev with an analog subdevice. The
    // error is one line: the device missing, not permitted, busy, or with
    // nothing the card could use.
    static std::variant<std::unique_ptr<ComediWorld>, std::string> open(std::string_view path);
    ~ComediWorld() override;
    ComediWorld(const ComediWorld&) = delete;
    ComediWorld& operator=(const ComediWorld&) = delete;

    void put_analog_output(int channel, double volts) override;
    std::optional<double> read_analog_input(int channel, std::uint64_t& took_ns) override;
    void put_digital_output(std::uint16_t bits, std::uint16_t mask) override;
    std::uint16_t read_digital_input(std::uint16_t wanted) override;

    const std::string& path() const { return m_path; }
    // One line if any of the card's channels or bits has nothing on the device, else empty.
    std::string connection_notice() const;
    // One line naming the outputs whose voltage was clamped to the device's range, else empty.
    std::string clamping_notice() const;
    // One line if calls to the device failed (the first one's error), else empty.
    std::string call_failures() const;

    // The time spent in the device's calls (comedilib), for measurements.
    struct CallCost {
        std::uint64_t calls = 0;
        std::uint64_t ns = 0;
    };
    CallCost call_cost() const { return m_cost; }

private:
    struct AnalogChannel {
        unsigned range = 0;
        SampleMapping mapping;
        bool clamped = false;
    };
    struct Analog {
        int subdevice = -1;
        unsigned aref = AREF_GROUND;
        std::vector<AnalogChannel> channels;  // at most CHANNELS
    };

    ComediWorld(comedi_t* device, std::string path);
    std::optional<std::string> set_up();
    std::optional<std::string> set_up_analog(Analog& analog, int type);
    void set_up_digital();
    std::optional<std::string> lock_subdevices();
    bool has_analog() const { return m_output.subdevice >= 0 || m_input.subdevice >= 0; }
    std::string name() const;
    void note_call(std::uint64_t start_ns, int result, const char* what);

    comedi_t* m_device;
    std::string m_path;
    Analog m_output;
    Analog m_input;
    std::vector<DigitalLine> m_digital_outputs;  // bit i: element i
    std::vector<DigitalLine> m_digital_inputs;
    std::vector<unsigned> m_locked;
    HostClock m_clock;  // times the device's calls
    CallCost m_cost;
    unsigned long m_failed_calls = 0;
    std::string m_first_failure;
};
