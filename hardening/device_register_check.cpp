/*
 * Runs a stream of operations against the simulated PC and, beside it, against a small model of
 * the same registers, and stops at the first difference. check_device_registers builds the check
 * from the first byte and hands the rest to run, which decodes one operation at a time and
 * compares the two sides after it. A port access updates the model before the device, because the
 * device may deliver an interrupt straight into on_interrupt, which judges it by the model. settle
 * brings the model up to a given time. A difference is thrown as PropertyBroken and becomes the
 * report's failure text.
 */
#include "hardening/device_register_check.h"

#include <algorithm>
#include <array>
#include <memory>
#include <variant>

#include "platform/interrupt_vector.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/card_model.h"
#include "platform/sim/machine_config.h"
#include "platform/pic8259.h"
#include "platform/port_trace.h"
#include "platform/sim/sim_machine.h"
#include "platform/sim/sim_timing.h"

namespace {

// The card's registers (offsets from its base) and bits, as card_model.h lists them.
constexpr std::uint16_t ADC_CTRL_OFFSET = 3;
constexpr std::uint16_t ADC_DATA_OFFSET = 4;
constexpr std::uint16_t IRQ_ENABLE_OFFSET = 5;
constexpr std::uint16_t DIO_HIGHER_OFFSET = 6;
constexpr std::uint8_t ADC_BYTE_SELECT_HIGH = 0x01;
constexpr std::uint8_t ADC_READ_STROBES = 0x30;
constexpr std::uint8_t ADC_START = 0x40;
constexpr std::uint8_t BUSY = 0x80;
constexpr std::uint8_t NOT_DRIVEN = 0xFF;
constexpr std::uint64_t CONVERSION_NS = CardModel::DEFAULT_CONVERSION_TIME_NS;

// The 8259's ports and commands, as pic8259.h lists them.
constexpr std::uint16_t PIC_COMMAND_PORT = 0x20;
constexpr std::uint16_t PIC_MASK_PORT = 0x21;
constexpr std::uint8_t SPECIFIC_EOI = 0x60;
constexpr std::uint8_t READ_REGISTER = 0x0A;  // OCW3 with RR set; bit 0 then picks ISR

// Thrown by fail, also from inside an interrupt handler, and so passes up through the PC's own
// code to check_device_registers.
struct PropertyBroken {
    std::string what;
};

// What a read must give: the bits of value under mask (the others are data the model does not follow).
struct ExpectedRead {
    // The default is a bus that nothing drives, compared in full. A value must have no bits
    // outside its mask, or read_port could not match it.
    std::uint8_t value = NOT_DRIVEN;
    std::uint8_t mask = 0xFF;
};

std::uint8_t line_bit(int line) { return static_cast<std::uint8_t>(1u << line); }

// Sees every traced access; simulated time never runs backwards between them.
class ClockWatch : public PortTrace {
public:
    void on_out(std::uint64_t time_ns, std::uint16_t, std::uint8_t) override { see(time_ns); }
    void on_in(std::uint64_t time_ns, std::uint16_t, std::uint8_t) override { see(time_ns); }
    void on_int(std::uint64_t time_ns, std::uint8_t) override { see(time_ns); }
    void on_iret(std::uint64_t time_ns) override { see(time_ns); }
    bool went_backwards() const { return m_backwards; }

private:
    void see(std::uint64_t time_ns) {
        m_backwards = m_backwards || time_ns < m_last_ns;
        m_last_ns = time_ns;
    }
    std::uint64_t m_last_ns = 0;
    bool m_backwards = false;
};

class DeviceRegisterCheck {
public:
    explicit DeviceRegisterCheck(std::uint8_t setup);
    void run(std::span<const std::uint8_t> operations);
    DeviceRegisterReport& report() { return m_report; }

private:
    // Tells the static callback which object and line it serves. The PC's vectors hold pointers to
    // these entries, so the check must not be moved or copied while its machine lives.
    struct VectorContext {
        DeviceRegisterCheck* check = nullptr;
        int line = 0;
    };

    std::size_t run_operation(std::span<const std::uint8_t> rest);
    void write_port(std::uint16_t port, std::uint8_t value);
    std::uint8_t read_port(std::uint16_t port);
    void model_card_write(std::uint16_t offset, std::uint8_t value, std::uint64_t time_ns);
    ExpectedRead model_card_read(std::uint16_t offset, std::uint64_t time_ns);
    void model_pic_write(std::uint16_t port, std::uint8_t value);
    void settle(std::uint64_t time_ns);
    void set_line_level(int line, bool level);
    void delay(unsigned passes);
    void set_interrupt_flag(bool on);
    void drive_other_line(int line, bool level);
    static void on_vector(void* context);
    void on_interrupt(int line);
    void check_after_operation();
    [[noreturn]] void fail(const std::string& what) const;

    // Declared before the machine, so destroyed after it: the PC may hold a pointer to this watch.
    ClockWatch m_watch;
    std::unique_ptr<SimMachine> m_machine;
    int m_card_line = 3;
    Wiring m_wiring = Wiring::loopback;
    DeviceRegisterReport m_report;
    std::array<VectorContext, 8> m_vectors{};
    bool m_eoi_in_handler = true;

    // The model of the card's registers.
    std::uint8_t m_adc_ctrl = 0;
    bool m_irq_enabled = false;
    bool m_converting = false;
    bool m_conversion_ended = false;
    std::uint64_t m_conversion_end_ns = 0;
    std::array<std::uint8_t, 2> m_digital_out{};

    // The model of the interrupt lines, the 8259 and IF.
    std::array<bool, 8> m_line_high{};
    std::uint8_t m_requests = 0;  // standing and not yet taken
    std::uint8_t m_in_service = 0;
    std::uint8_t m_mask = Pic8259::POWER_ON_MASK;
    bool m_read_in_service = false;
    bool m_interrupt_flag = true;
    // A line raised from outside between two accesses: the PC takes it at the next one.
    bool m_raised_between_accesses = false;
};

DeviceRegisterCheck::DeviceRegisterCheck(std::uint8_t setup) {
    m_card_line = 2 + (setup & 7) % 6;
    m_wiring = (setup & 8) ? Wiring::open : Wiring::loopback;
    MachineConfig config;
    config.pace = Pace::unpaced;
    config.wiring = m_wiring;
    config.irq_line = m_card_line;
    auto created = SimMachine::create(config, "device_register_check");
    if (auto* error = std::get_if<std::string>(&created)) fail(*error);
    m_machine = std::move(std::get<std::unique_ptr<SimMachine>>(created));
    if (setup & 16) m_machine->pc().set_port_trace(&m_watch);
    for (int line = 0; line < 8; ++line) {
        m_vectors[static_cast<std::size_t>(line)] = VectorContext{this, line};
        m_machine->pc().dos_set_vector(static_cast<std::uint8_t>(Pic8259::VECTOR_BASE + line),
                                       InterruptVector{&DeviceRegisterCheck::on_vector, &m_vectors[static_cast<std::size_t>(line)]});
    }
}

void DeviceRegisterCheck::run(std::span<const std::uint8_t> operations) {
    while (!operations.empty()) {
        // A last operation may lack its argument byte: it reads as 0.
        operations = operations.subspan(std::min(run_operation(operations), operations.size()));
        // Counted between the operation and its comparison: a failure during the first operation
        // is reported as operation 0, one found after it as operation 1.
        ++m_report.operations;
        check_after_operation();
    }
}

// Runs the operation at the start of rest; the bytes it took.
std::size_t DeviceRegisterCheck::run_operation(std::span<const std::uint8_t> rest) {
    const std::uint8_t operation = rest[0];
    const int parameter = operation >> 3;
    const std::uint8_t argument = rest.size() > 1 ? rest[1] : 0;
    const auto card_port = static_cast<std::uint16_t>(CardModel::BASE_PORT + (parameter & 7));
    const auto pic_port = static_cast<std::uint16_t>(PIC_COMMAND_PORT + (parameter & 1));
    switch (operation & 7) {
    case 0: write_port(card_port, argument); return 2;
    case 1: read_port(card_port); return 1;
    case 2: write_port(pic_port, argument); return 2;
    case 3: read_port(pic_port); return 1;
    // The shift multiplies by 1, 4, 16 or 64, so argument 255 with factor 64 gives at most 16320
    // passes.
    case 4: delay(unsigned{argument} << (2 * (parameter & 3))); return 2;
    case 5: set_interrupt_flag((parameter & 1) != 0); return 1;
    case 6: drive_other_line(parameter & 7, (parameter & 8) != 0); return 1;
    default: m_eoi_in_handler = (parameter & 1) != 0; return 1;
    }
}

// An access takes effect at its end (the PC moves the clock first); the model
// takes it then, before whatever the PC attends to after it (interrupts).
void DeviceRegisterCheck::write_port(std::uint16_t port, std::uint8_t value) {
    SimPc& pc = m_machine->pc();
    const std::uint64_t time_ns = pc.now_ns() + sim_timing::PORT_WRITE_NS;
    // The PC attends to waiting requests in this access, so from here on one left waiting counts
    // as a failure.
    m_raised_between_accesses = false;
    if (port >= CardModel::BASE_PORT && port < CardModel::BASE_PORT + 8) {
        model_card_write(static_cast<std::uint16_t>(port - CardModel::BASE_PORT), value, time_ns);
    } else {
        model_pic_write(port, value);
    }
    pc.out(port, value);
}

std::uint8_t DeviceRegisterCheck::read_port(std::uint16_t port) {
    SimPc& pc = m_machine->pc();
    const std::uint64_t start_ns = pc.now_ns();
    const std::uint64_t time_ns = start_ns + sim_timing::PORT_READ_NS;
    m_raised_between_accesses = false;
    ExpectedRead expected;
    if (port >= CardModel::BASE_PORT && port < CardModel::BASE_PORT + 8) {
        expected = model_card_read(static_cast<std::uint16_t>(port - CardModel::BASE_PORT), time_ns);
    } else {
        // The 8259 sees the clock's events at the access's start: one that falls
        // within the access (a conversion's end) comes after it.
        settle(start_ns);
        expected.value = port == PIC_MASK_PORT ? m_mask : m_read_in_service ? m_in_service : m_requests;
    }
    // The expectation is worked out before this call, because an interrupt delivered in it may
    // change the model through the handler's EOI.
    const std::uint8_t value = pc.in(port);
    if ((value & expected.mask) != expected.value) {
        fail("in " + std::to_string(port) + " gave " + std::to_string(value) + ", the registers say " +
             std::to_string(expected.value) + " under the mask " + std::to_string(expected.mask));
    }
    return value;
}

void DeviceRegisterCheck::model_card_write(std::uint16_t offset, std::uint8_t value, std::uint64_t time_ns) {
    // First end a conversion whose time is up: if this write turns IRQ_ENABLE off at that moment,
    // the request is raised and then withdrawn, and a new start follows a finished conversion.
    settle(time_ns);
    if (offset == ADC_CTRL_OFFSET) {
        // The start is the falling edge of the start bit: 0x41 followed by 0x01 starts, 0x01
        // written again does not.
        const bool start = (m_adc_ctrl & ADC_START) && !(value & ADC_START);
        m_adc_ctrl = value;
        if (!start) return;
        m_converting = true;
        // A start while a conversion is running also comes here and moves the end, so the full
        // time counts from the latest start.
        m_conversion_end_ns = time_ns + CONVERSION_NS;
        set_line_level(m_card_line, false);
        ++m_report.conversions;
    } else if (offset == IRQ_ENABLE_OFFSET) {
        // Switching on raises nothing, even after a finished conversion; the card's line goes up
        // only in settle, when a conversion ends.
        m_irq_enabled = (value & 1) != 0;
        if (!m_irq_enabled) set_line_level(m_card_line, false);
    } else if (offset >= DIO_HIGHER_OFFSET) {
        m_digital_out[static_cast<std::size_t>(offset - DIO_HIGHER_OFFSET)] = value;
    }
}

ExpectedRead DeviceRegisterCheck::model_card_read(std::uint16_t offset, std::uint64_t time_ns) {
    settle(time_ns);
    if (offset >= DIO_HIGHER_OFFSET) {
        return {m_wiring == Wiring::loopback ? m_digital_out[static_cast<std::size_t>(offset - DIO_HIGHER_OFFSET)] : CardModel::OPEN_DIGITAL_INPUT};
    }
    // Offsets 0 to 3 and 5, and ADC_DATA with a strobe bit set, fall back to the default of 0xFF
    // in every bit.
    if (offset != ADC_DATA_OFFSET || (m_adc_ctrl & ADC_READ_STROBES)) return {};
    // Mask 0 accepts whatever comes, since the model does not compute measured values.
    if (!(m_adc_ctrl & ADC_BYTE_SELECT_HIGH)) return {0, 0};  // the result's low byte
    // Counts every read of the high byte, whether or not a conversion is running.
    ++m_report.busy_reads;
    if (m_conversion_ended && !m_converting) ++m_report.done_reads;
    // Busy and three bits 0 above the result's bits 11-8.
    return {m_converting ? BUSY : std::uint8_t{0}, 0xF0};
}

void DeviceRegisterCheck::model_pic_write(std::uint16_t port, std::uint8_t value) {
    if (port == PIC_MASK_PORT) {
        m_mask = value;
    } else if (value == Pic8259::NON_SPECIFIC_EOI) {
        // Subtracting 1 and masking clears the lowest set bit: with IRQ 1 and 6 in service, 0x42
        // becomes 0x40; 0 stays 0.
        m_in_service = static_cast<std::uint8_t>(m_in_service & (m_in_service - 1));  // the lowest line, highest priority
    } else if ((value & 0xF8) == SPECIFIC_EOI) {
        m_in_service = static_cast<std::uint8_t>(m_in_service & ~line_bit(value & 7));
    } else if ((value & 0x1A) == READ_REGISTER) {
        m_read_in_service = (value & 1) != 0;
    }
}

// A conversion that has run its time by time_ns has ended: busy off, and the
// card's request up if IRQ_ENABLE is on.
void DeviceRegisterCheck::settle(std::uint64_t time_ns) {
    // The end itself counts as ended: a conversion of 25 us started at 1000 ns is busy at 25999 ns
    // and done at 26000 ns.
    if (!m_converting || time_ns < m_conversion_end_ns) return;
    m_converting = false;
    m_conversion_ended = true;
    if (m_irq_enabled) set_line_level(m_card_line, true);
}

// Requests are edge-triggered and withdrawn when their line drops before they are taken.
void DeviceRegisterCheck::set_line_level(int line, bool level) {
    const std::uint8_t bit = line_bit(line);
    // Only a rise makes a request, so a line that stays high after its delivery asks once.
    if (level && !m_line_high[static_cast<std::size_t>(line)]) m_requests |= bit;
    if (!level && (m_requests & bit)) {
        m_requests = static_cast<std::uint8_t>(m_requests & ~bit);
        ++m_report.withdrawn;
    }
    m_line_high[static_cast<std::size_t>(line)] = level;
}

void DeviceRegisterCheck::delay(unsigned passes) {
    if (passes > 0) m_raised_between_accesses = false;  // a pass ends with the PC attending
    m_machine->pc().delay_loop(passes);
}

void DeviceRegisterCheck::set_interrupt_flag(bool on) {
    SimPc& pc = m_machine->pc();
    if (on && !m_interrupt_flag) m_raised_between_accesses = false;  // setting IF lets a waiting request in at once
    // Set before the PC's flag: set_flags may deliver a request at once, and on_interrupt would
    // then see IF as clear and fail.
    m_interrupt_flag = on;
    pc.set_flags(static_cast<std::uint16_t>(on ? pc.flags() | SimPc::INTERRUPT_FLAG : pc.flags() & ~SimPc::INTERRUPT_FLAG));
}

void DeviceRegisterCheck::drive_other_line(int line, bool level) {
    if (line == m_card_line) return;  // the card drives that one
    if (level && !m_line_high[static_cast<std::size_t>(line)]) m_raised_between_accesses = true;
    set_line_level(line, level);
    m_machine->pc().pic().set_line(line, level);
}

void DeviceRegisterCheck::on_vector(void* context) {
    const VectorContext& vector = *static_cast<VectorContext*>(context);
    vector.check->on_interrupt(vector.line);
}

// Judges one delivery against the model as it stood at the acknowledge, then books it: the request
// bit moves to the in-service bits.
void DeviceRegisterCheck::on_interrupt(int line) {
    SimPc& pc = m_machine->pc();
    // The 8259 was acknowledged at the start of the entry: what ended during it came after.
    settle(pc.now_ns() - sim_timing::INTERRUPT_ENTRY_NS);
    const std::uint8_t bit = line_bit(line);
    const std::string irq = "IRQ " + std::to_string(line);
    // m_interrupt_flag is the IF of the interrupted program; the PC's own flag, tested next, must
    // already be cleared for the handler.
    if (!m_interrupt_flag) fail(irq + " delivered while IF was clear");
    if (pc.flags() & SimPc::INTERRUPT_FLAG) fail(irq + " handler entered with IF set");
    if (m_mask & bit) fail(irq + " delivered while masked");
    if (!(m_requests & bit)) fail(irq + " delivered with no request standing (withdrawn or taken already)");
    if (m_in_service & (bit | (bit - 1))) fail(irq + " delivered while one of equal or higher priority is in service");
    if (m_requests & ~m_mask & (bit - 1)) fail(irq + " delivered before a waiting request of higher priority");
    m_requests = static_cast<std::uint8_t>(m_requests & ~bit);
    m_in_service |= bit;
    ++(line == m_card_line ? m_report.card_interrupts : m_report.other_interrupts);
    // The bit must be in m_in_service by now for the EOI to clear it; as nothing of higher
    // priority is in service, the lowest bit is this line's. Without the EOI, this line and those
    // below it in priority stay blocked until a later write ends it.
    if (m_eoi_in_handler) write_port(PIC_COMMAND_PORT, Pic8259::NON_SPECIFIC_EOI);
}

void DeviceRegisterCheck::check_after_operation() {
    SimPc& pc = m_machine->pc();
    const CardModel& card = *m_machine->card_model();
    settle(pc.now_ns());
    if (card.converting() != m_converting) fail(m_converting ? "conversion ended early" : "conversion still busy after its time");
    if (card.conversions_started() != m_report.conversions) fail("conversions started differ from the starts written");
    if (card.irq_output() != m_line_high[static_cast<std::size_t>(m_card_line)]) fail("card's interrupt output differs from its registers");
    const Pic8259& pic = pc.pic();
    if (pic.mask() != m_mask) fail("8259 mask differs from the one written");
    if (pic.request_register() != m_requests) fail("8259 IRR differs from the requests standing");
    if (pic.in_service_register() != m_in_service) fail("8259 ISR differs from the deliveries and EOIs");
    if (((pc.flags() & SimPc::INTERRUPT_FLAG) != 0) != m_interrupt_flag) fail("IF differs from the one set");
    if (m_watch.went_backwards()) fail("an access was traced at an earlier time than the one before");
    // With IF clear, waiting is right; after a line rose between accesses the PC has not yet had
    // its turn.
    if (!m_interrupt_flag || m_raised_between_accesses) return;
    for (int line = 0; line < 8 && !(m_in_service & line_bit(line)); ++line) {
        if (m_requests & ~m_mask & line_bit(line)) fail("IRQ " + std::to_string(line) + " may be taken and was left waiting");
    }
}

void DeviceRegisterCheck::fail(const std::string& what) const {
    // The constructor can fail before a machine exists; the time is then given as 0.
    const std::uint64_t now_ns = m_machine ? m_machine->pc().now_ns() : 0;
    throw PropertyBroken{"operation " + std::to_string(m_report.operations) + " at " + std::to_string(now_ns) + " ns: " + what};
}

}  // namespace

// Empty input runs nothing and reports no failure. The inner try keeps the counts gathered up to a
// failure; the outer one serves a failed constructor, which leaves no report to read, so its
// counts stay 0.
DeviceRegisterReport check_device_registers(std::span<const std::uint8_t> input) {
    if (input.empty()) return {};
    DeviceRegisterReport report;
    try {
        DeviceRegisterCheck check(input[0]);
        try {
            check.run(input.subspan(1));
        } catch (const PropertyBroken& broken) {
            check.report().failure = broken.what;
        }
        report = check.report();
    } catch (const PropertyBroken& broken) {
        report.failure = broken.what;
    }
    return report;
}
