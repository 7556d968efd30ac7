/*
 * Turns what the card reports into dump text. The callbacks hand codes, bytes and bits to
 * change(), which drops repeats by comparing with m_last and queues the rest in m_pending;
 * write_pending_until() puts them in time order and turns them into text in m_out, which goes to
 * the file when full. Values stay integers until write_value() makes volts of the analog ones.
 * open() writes the header and the values at #0 before a change can be queued, and close() must
 * come last, to write out the queue and the buffer.
 */
#include "platform/sim/vcd_trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace {

constexpr std::size_t FILE_BUFFER_BYTES = 1 << 20;
constexpr std::size_t PENDING_BEFORE_WRITE = 4096;
constexpr std::uint16_t DIO_HIGHER_PORT = CardModel::BASE_PORT + 6;
constexpr std::uint16_t DIO_LOWER_PORT = CardModel::BASE_PORT + 7;

// Volts of a code on a channel, from whole tenths of a millivolt so that
// every value prints as its short decimal (5.1175, not 5.117500000000001).
double code_volts(int channel, std::int64_t code) {
    // Rounding removes the binary error of the product; a code step is 25 units, or 2.5 mV. With a
    // low end of -5.12 V low_units is -51200, so code 4095 gives (102375 - 51200) / 10000 =
    // 5.1175.
    const long low_units = std::lround(CardModel::range_low_volts(channel) * 10000.0);
    return static_cast<double>(code * 25 + low_units) / 10000.0;
}

// Identifiers are single printable characters from '!' on.
char identifier(int variable) { return static_cast<char>('!' + variable); }

}  // namespace

std::variant<std::unique_ptr<VcdTrace>, std::string> VcdTrace::open(const std::string& path, std::string_view program_name,
                                                                    const CardModel* card, std::uint64_t length_ns) {
    auto file = OutputFile::open(path, "$comment trace cut here: its reader took no more after the termination signal $end\n");
    if (auto* error = std::get_if<std::string>(&file)) return *error;
    std::unique_ptr<VcdTrace> trace(new VcdTrace(std::move(std::get<std::unique_ptr<OutputFile>>(file)), card, length_ns));
    trace->write_header(program_name);
    return trace;
}

VcdTrace::VcdTrace(std::unique_ptr<OutputFile> file, const CardModel* card, std::uint64_t length_ns)
    : m_file(std::move(file)), m_card(card), m_length_ns(length_ns) {
    // put() appends before it looks at the size, so the buffer can pass its limit by one text; the
    // spare 64 bytes take a value line, at most 48.
    m_out.reserve(FILE_BUFFER_BYTES + 64);
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        const auto i = static_cast<std::size_t>(channel - 1);
        m_last[DAC1 + i] = card ? card->dac_output_code(channel) : 0;
        // The output's voltage is kept as its DAC code, so change() compares integers and not
        // rounded doubles.
        m_last[AOUT1 + i] = m_last[DAC1 + i];
        m_last[AIN1 + i] = card ? card->analog_input_code(channel) : CardModel::open_input_code(channel);
    }
    m_last[ADC_BUSY] = card && card->converting();
    m_last[IRQ_OUT] = card && card->irq_output();
    m_last[IRQ_ENABLED] = card && card->irq_enabled();
    m_last[DOUT_306] = card ? card->digital_output(DIO_HIGHER_PORT) : 0;
    m_last[DOUT_307] = card ? card->digital_output(DIO_LOWER_PORT) : 0;
    // With no card the bus floats high.
    m_last[DIN_306] = card ? card->digital_input(DIO_HIGHER_PORT) : CardModel::OPEN_DIGITAL_INPUT;
    m_last[DIN_307] = card ? card->digital_input(DIO_LOWER_PORT) : CardModel::OPEN_DIGITAL_INPUT;
}

// Does nothing after an earlier close(); otherwise the trace ends at the last timestamp written,
// or at the last waiting change if that is later.
VcdTrace::~VcdTrace() { close(m_written_ns); }

void VcdTrace::write_header(std::string_view program_name) {
    put("$version ");
    put(program_name);
    put(", the simulated AD/DA/IO card $end\n");
    put("$comment volts as real, codes and port bytes as vectors, in simulated time $end\n");
    put("$timescale 1 ns $end\n$scope module card $end\n");
    const auto declare = [this](std::string_view type, int variable, std::string_view name) {
        put("$var ");
        put(type);
        put(std::string{' ', identifier(variable), ' '});
        put(name);
        put(" $end\n");
    };
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        declare("real 64", AOUT1 + channel - 1, "aout" + std::to_string(channel));
    }
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        declare("wire 12", DAC1 + channel - 1, "dac" + std::to_string(channel) + " [11:0]");
    }
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        declare("real 64", AIN1 + channel - 1, "ain" + std::to_string(channel));
    }
    declare("wire 1", ADC_BUSY, "adc_busy");
    declare("wire 1", IRQ_OUT, "irq_out");
    declare("wire 1", IRQ_ENABLED, "irq_enable");
    declare("wire 8", DOUT_306, "dout_306 [7:0]");
    declare("wire 8", DOUT_307, "dout_307 [7:0]");
    declare("wire 8", DIN_306, "din_306 [7:0]");
    declare("wire 8", DIN_307, "din_307 [7:0]");
    put("$upscope $end\n$enddefinitions $end\n");
    if (!m_card) put("$comment no card on the bus: nothing changes $end\n");
    // Written without write_time(): m_written_ns starts at 0 and already agrees, so changes at
    // time 0 get no second timestamp.
    put("#0\n$dumpvars\n");
    for (int variable = 0; variable < VARIABLE_COUNT; ++variable) write_value(variable, m_last[static_cast<std::size_t>(variable)]);
    put("$end\n");
}

void VcdTrace::put(std::string_view text) {
    m_out.append(text);
    if (m_out.size() >= FILE_BUFFER_BYTES) write_out();
}

void VcdTrace::write_out() {
    m_file->write(m_out);
    m_out.clear();
}

// Analog codes become volts in the shortest decimal that reads back as the same double, flags have
// no space before the identifier, and the rest is binary without leading zeros, which readers fill
// in. Code 100 gives "r-4.87 #" for aout3 and "b1100100 +" for dac3.
void VcdTrace::write_value(int variable, std::int64_t value) {
    char line[48];
    char* end = line;
    if (variable < DAC1 || (variable >= AIN1 && variable < ADC_BUSY)) {
        const int channel = variable < DAC1 ? variable - AOUT1 + 1 : variable - AIN1 + 1;
        *end++ = 'r';
        end = std::to_chars(end, line + 32, code_volts(channel, value)).ptr;
        *end++ = ' ';
    } else if (variable == ADC_BUSY || variable == IRQ_OUT || variable == IRQ_ENABLED) {
        *end++ = value ? '1' : '0';
    } else {
        *end++ = 'b';
        end = std::to_chars(end, line + 32, static_cast<std::uint64_t>(value), 2).ptr;
        *end++ = ' ';
    }
    *end++ = identifier(variable);
    *end++ = '\n';
    put(std::string_view(line, static_cast<std::size_t>(end - line)));
}

void VcdTrace::write_time(std::uint64_t time_ns) {
    char line[24];
    line[0] = '#';
    char* end = std::to_chars(line + 1, line + sizeof line - 1, time_ns).ptr;
    *end++ = '\n';
    put(std::string_view(line, static_cast<std::size_t>(end - line)));
    m_written_ns = time_ns;
}

void VcdTrace::change(std::uint64_t time_ns, int variable, std::int64_t value) {
    if (m_stopped || m_closed || m_file->ended()) return;
    const auto index = static_cast<std::size_t>(variable);
    // Comes before the length check, so a repeated value after the length does not stop the
    // recording.
    if (m_last[index] == value) return;
    if (time_ns > m_length_ns) {
        stop_recording();
        return;
    }
    m_last[index] = value;
    // Later than the window allowed for: it shows at the last time written.
    m_pending.push_back(Change{std::max(time_ns, m_written_ns), variable, value});
    m_newest_ns = std::max(m_newest_ns, time_ns);
    // The second condition keeps the subtraction from wrapping below zero. With the newest change
    // at 5,000,000 ns, those up to 4,000,000 go out and the later ones go on waiting.
    if (m_pending.size() >= PENDING_BEFORE_WRITE && m_newest_ns > REORDER_WINDOW_NS) {
        write_pending_until(m_newest_ns - REORDER_WINDOW_NS);
    }
}

void VcdTrace::write_pending_until(std::uint64_t time_ns) {
    const auto earlier = [](const Change& a, const Change& b) { return a.time_ns < b.time_ns; };
    // The sort must be stable: changes of one variable at the same time stay in the order
    // reported, so a reader ends with the last value.
    if (!std::is_sorted(m_pending.begin(), m_pending.end(), earlier)) std::stable_sort(m_pending.begin(), m_pending.end(), earlier);
    std::size_t written = 0;
    for (; written < m_pending.size() && m_pending[written].time_ns <= time_ns; ++written) {
        const Change& c = m_pending[written];
        // Changes at the same time share one timestamp. Times cannot run backwards, because
        // change() lifts late ones to m_written_ns and whatever stays queued is later than
        // time_ns.
        if (c.time_ns != m_written_ns) write_time(c.time_ns);
        write_value(c.variable, c.value);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(written));
}

void VcdTrace::refresh_inputs(std::uint64_t time_ns) {
    if (!m_card) return;
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        change(time_ns, AIN1 + channel - 1, m_card->analog_input_code(channel));
    }
    change(time_ns, DIN_306, m_card->digital_input(DIO_HIGHER_PORT));
    change(time_ns, DIN_307, m_card->digital_input(DIO_LOWER_PORT));
}

void VcdTrace::on_dac_output(std::uint64_t time_ns, int channel, std::uint16_t code) {
    change(time_ns, DAC1 + channel - 1, code);
    change(time_ns, AOUT1 + channel - 1, code);
    // Reads again only the input of the same number; the others wait for their own output to
    // change or a conversion to start.
    if (m_card) change(time_ns, AIN1 + channel - 1, m_card->analog_input_code(channel));
}

void VcdTrace::on_digital_output(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    const bool higher = (port & 7) == 6;
    change(time_ns, higher ? DOUT_306 : DOUT_307, value);
    if (m_card) change(time_ns, higher ? DIN_306 : DIN_307, m_card->digital_input(port));
}

// The end may be reported with a time already past, while the inputs can only be read as they are
// now, so they are read at the start alone, on all channels whichever one converts.
void VcdTrace::on_conversion(std::uint64_t time_ns, int, bool busy) {
    // The converter samples at the start: inputs driven from outside show from here on.
    if (busy) refresh_inputs(time_ns);
    change(time_ns, ADC_BUSY, busy);
}

void VcdTrace::on_irq_output(std::uint64_t time_ns, bool level) { change(time_ns, IRQ_OUT, level); }

void VcdTrace::on_irq_enable(std::uint64_t time_ns, bool enabled) { change(time_ns, IRQ_ENABLED, enabled); }

void VcdTrace::stop_recording() {
    if (m_stopped) return;
    m_stopped = true;
    // change() turns away times after m_length_ns, so this writes the whole queue, without waiting
    // for the reorder window.
    write_pending_until(m_length_ns);
    m_pending.clear();
    write_time(m_length_ns);
    put("$comment recording stopped after " + std::to_string(m_length_ns) + " ns of simulated time (--vcd-seconds) $end\n");
}

void VcdTrace::close(std::uint64_t end_ns) {
    if (m_closed) return;
    m_closed = true;
    // The program may run past the length with no change to trigger the stop, so it is made here.
    // It can still write with m_closed set, because it goes through put() and not change().
    if (!m_stopped && end_ns > m_length_ns) stop_recording();
    if (!m_stopped) {
        write_pending_until(UINT64_MAX);
        // end_ns can lie before the last change written, and a timestamp must not go back.
        const std::uint64_t last_ns = std::max(end_ns, m_written_ns);
        if (last_ns != m_written_ns) write_time(last_ns);
        put("$comment recording ended with the program $end\n");
    }
    write_out();
    m_file->close();
}
