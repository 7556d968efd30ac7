#pragma once
// The waveform trace of the simulated card (--vcd): a Value Change Dump
// (IEEE 1364) in simulated time, 1 ns per unit, one scope "card" holding
//   aout1..aout8   real      the analog outputs in volts
//   dac1..dac8     12 bits   the DAC codes that drive them
//   ain1..ain8     real      the analog inputs in volts as the converter sees them
//   adc_busy, irq_out, irq_enable                      single bits
//   dout_306, dout_307, din_306, din_307   8 bits      the digital port bytes
// Only changes are written. The card reports changes as they happen; a
// conversion's end may be reported a little after later changes, so changes
// wait in a short window and go out in time order. Recording stops after the
// given length of simulated time, with a comment; close() ends the file
// complete, with a last timestamp. A file that cannot be written any more
// ends the trace, and failure() says why.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sim/card_model.h"
#include "platform/sim/output_file.h"

class VcdTrace final : public CardModelObserver {
public:
    // card: where the values at time 0 come from; nullptr for no card on the bus
    // (then nothing ever changes). The error says what failed.
    static std::variant<std::unique_ptr<VcdTrace>, std::string> open(const std::string& path, std::string_view program_name,
                                                                     const CardModel* card, std::uint64_t length_ns);
    ~VcdTrace() override;
    VcdTrace(const VcdTrace&) = delete;
    VcdTrace& operator=(const VcdTrace&) = delete;

    void on_dac_output(std::uint64_t time_ns, int channel, std::uint16_t code) override;
    void on_digital_output(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override;
    void on_conversion(std::uint64_t time_ns, int channel, bool busy) override;
    void on_irq_output(std::uint64_t time_ns, bool level) override;
    void on_irq_enable(std::uint64_t time_ns, bool enabled) override;

    // Writes what waits, the last timestamp (end_ns, or the length where
    // recording stopped) and a closing comment, and closes the file.
    void close(std::uint64_t end_ns);
    // Why the file ended before its time (see OutputFile), or empty.
    const std::string& failure() const { return m_file->failure(); }

    // How long changes wait to be put in time order.
    static constexpr std::uint64_t REORDER_WINDOW_NS = 1'000'000;

private:
    enum Variable : int {
        AOUT1 = 0,
        DAC1 = AOUT1 + CardModel::CHANNELS,
        AIN1 = DAC1 + CardModel::CHANNELS,
        ADC_BUSY = AIN1 + CardModel::CHANNELS,
        IRQ_OUT,
        IRQ_ENABLED,
        DOUT_306,
        DOUT_307,
        DIN_306,
        DIN_307,
        VARIABLE_COUNT
    };
    struct Change {
        std::uint64_t time_ns = 0;
        int variable = 0;
        std::int64_t value = 0;  // a code, a byte, a bit, or an input code for ain
    };

    VcdTrace(std::unique_ptr<OutputFile> file, const CardModel* card, std::uint64_t length_ns);
    void write_header(std::string_view program_name);
    // Text goes to the file through a large buffer.
    void put(std::string_view text);
    void write_out();
    void write_value(int variable, std::int64_t value);
    void write_time(std::uint64_t time_ns);  // a "#t" line
    void change(std::uint64_t time_ns, int variable, std::int64_t value);
    // Inputs follow the outputs through the wiring: looked at again whenever something changes.
    void refresh_inputs(std::uint64_t time_ns);
    void write_pending_until(std::uint64_t time_ns);
    void stop_recording();

    std::unique_ptr<OutputFile> m_file;
    bool m_closed = false;
    std::string m_out;
    const CardModel* m_card = nullptr;
    std::uint64_t m_length_ns = 0;
    bool m_stopped = false;
    std::uint64_t m_written_ns = 0;  // the last timestamp written
    std::uint64_t m_newest_ns = 0;
    std::array<std::int64_t, VARIABLE_COUNT> m_last{};  // each variable's latest value
    std::vector<Change> m_pending;
};
