#include "platform/sim/vcd_trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t FILE_BUFFER_BYTES = 1 << 20;
constexpr std::size_t PENDING_BEFORE_WRITE = 4096;
constexpr std::uint16_t DIO_HIGHER_PORT = CardModel::BASE_PORT + 6;
constexpr std::uint16_t DIO_LOWER_PORT = CardModel::BASE_PORT + 7;

// Volts of a code on a channel, from whole tenths of a millivolt so that
// every value prints as its short decimal (5.1175, not 5.117500000000001).
double code_volts(int channel, std::int64_t code) {
    const long low_units = std::lround(CardModel::range_low_volts(channel) * 10000.0);
    return static_cast<double>(code * 25 + low_units) / 10000.0;
}

// Identifiers are single printable characters from '!' on.
char identifier(int variable) { return static_cast<char>('!' + variable); }

}  // namespace

std::variant<std::unique_ptr<VcdTrace>, std::string> VcdTrace::open(const std::string& path, std::string_view program_name,
                                                                    const CardModel* card, std::uint64_t length_ns) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return "cannot create '" + path + "': " + std::strerror(errno);
    std::setvbuf(file, nullptr, _IOFBF, FILE_BUFFER_BYTES);
    std::unique_ptr<VcdTrace> trace(new VcdTrace(file, card, length_ns));
    trace->write_header(program_name);
    return trace;
}

VcdTrace::VcdTrace(std::FILE* file, const CardModel* card, std::uint64_t length_ns)
    : m_file(file), m_card(card), m_length_ns(length_ns) {
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        const auto i = static_cast<std::size_t>(channel - 1);
        m_last[DAC1 + i] = card ? card->dac_output_code(channel) : 0;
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

VcdTrace::~VcdTrace() { close(m_written_ns); }

void VcdTrace::write_header(std::string_view program_name) {
    std::fprintf(m_file, "$version %.*s, the simulated AD/DA/IO card $end\n", static_cast<int>(program_name.size()),
                 program_name.data());
    std::fprintf(m_file, "$comment volts as real, codes and port bytes as vectors, in simulated time $end\n");
    std::fprintf(m_file, "$timescale 1 ns $end\n$scope module card $end\n");
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        std::fprintf(m_file, "$var real 64 %c aout%d $end\n", identifier(AOUT1 + channel - 1), channel);
    }
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        std::fprintf(m_file, "$var wire 12 %c dac%d [11:0] $end\n", identifier(DAC1 + channel - 1), channel);
    }
    for (int channel = 1; channel <= CardModel::CHANNELS; ++channel) {
        std::fprintf(m_file, "$var real 64 %c ain%d $end\n", identifier(AIN1 + channel - 1), channel);
    }
    std::fprintf(m_file, "$var wire 1 %c adc_busy $end\n", identifier(ADC_BUSY));
    std::fprintf(m_file, "$var wire 1 %c irq_out $end\n", identifier(IRQ_OUT));
    std::fprintf(m_file, "$var wire 1 %c irq_enable $end\n", identifier(IRQ_ENABLED));
    std::fprintf(m_file, "$var wire 8 %c dout_306 [7:0] $end\n", identifier(DOUT_306));
    std::fprintf(m_file, "$var wire 8 %c dout_307 [7:0] $end\n", identifier(DOUT_307));
    std::fprintf(m_file, "$var wire 8 %c din_306 [7:0] $end\n", identifier(DIN_306));
    std::fprintf(m_file, "$var wire 8 %c din_307 [7:0] $end\n", identifier(DIN_307));
    std::fprintf(m_file, "$upscope $end\n$enddefinitions $end\n");
    if (!m_card) std::fprintf(m_file, "$comment no card on the bus: nothing changes $end\n");
    std::fprintf(m_file, "#0\n$dumpvars\n");
    for (int variable = 0; variable < VARIABLE_COUNT; ++variable) write_value(variable, m_last[static_cast<std::size_t>(variable)]);
    std::fprintf(m_file, "$end\n");
}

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
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), m_file);
}

void VcdTrace::write_time(std::uint64_t time_ns) {
    char line[24];
    line[0] = '#';
    char* end = std::to_chars(line + 1, line + sizeof line - 1, time_ns).ptr;
    *end++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), m_file);
    m_written_ns = time_ns;
}

void VcdTrace::change(std::uint64_t time_ns, int variable, std::int64_t value) {
    if (m_stopped || !m_file) return;
    const auto index = static_cast<std::size_t>(variable);
    if (m_last[index] == value) return;
    if (time_ns > m_length_ns) {
        stop_recording();
        return;
    }
    m_last[index] = value;
    // Later than the window allowed for: it shows at the last time written.
    m_pending.push_back(Change{std::max(time_ns, m_written_ns), variable, value});
    m_newest_ns = std::max(m_newest_ns, time_ns);
    if (m_pending.size() >= PENDING_BEFORE_WRITE && m_newest_ns > REORDER_WINDOW_NS) {
        write_pending_until(m_newest_ns - REORDER_WINDOW_NS);
    }
}

void VcdTrace::write_pending_until(std::uint64_t time_ns) {
    const auto earlier = [](const Change& a, const Change& b) { return a.time_ns < b.time_ns; };
    if (!std::is_sorted(m_pending.begin(), m_pending.end(), earlier)) std::stable_sort(m_pending.begin(), m_pending.end(), earlier);
    std::size_t written = 0;
    for (; written < m_pending.size() && m_pending[written].time_ns <= time_ns; ++written) {
        const Change& c = m_pending[written];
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
    if (m_card) change(time_ns, AIN1 + channel - 1, m_card->analog_input_code(channel));
}

void VcdTrace::on_digital_output(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    const bool higher = (port & 7) == 6;
    change(time_ns, higher ? DOUT_306 : DOUT_307, value);
    if (m_card) change(time_ns, higher ? DIN_306 : DIN_307, m_card->digital_input(port));
}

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
    write_pending_until(m_length_ns);
    m_pending.clear();
    write_time(m_length_ns);
    std::fprintf(m_file, "$comment recording stopped after %llu ns of simulated time (--vcd-seconds) $end\n",
                 static_cast<unsigned long long>(m_length_ns));
}

void VcdTrace::close(std::uint64_t end_ns) {
    if (!m_file) return;
    if (!m_stopped && end_ns > m_length_ns) stop_recording();
    if (!m_stopped) {
        write_pending_until(UINT64_MAX);
        const std::uint64_t last_ns = std::max(end_ns, m_written_ns);
        if (last_ns != m_written_ns) write_time(last_ns);
        std::fprintf(m_file, "$comment recording ended with the program $end\n");
    }
    std::fclose(m_file);
    m_file = nullptr;
}
