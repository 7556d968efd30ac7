/*
 * Serves a program's port accesses, interrupts, delays and keyboard calls on the host. A port
 * access goes to the 8259 model or to the port primitive, then counts down to the next look at the
 * interrupt device. An event found there raises the card's line in the model, and a pending
 * request is delivered as a plain function call on the program's own stack while IF is set.
 * Keyboard calls need a front end attached first and throw std::logic_error without one.
 */
#include "platform/host/host_pc.h"

#include <stdexcept>

#include "platform/at_timing.h"
#include "platform/termination.h"

namespace {
constexpr std::uint64_t PRESENT_INTERVAL_NS = 16'666'667;  // at most 60 frames a second
// This many keyboard tests in a row with nothing else in between: the
// program only waits for a key, so the PC blocks briefly on the front end.
constexpr unsigned IDLE_KEY_TESTS_BEFORE_WAIT = 50;
}  // namespace

HostPc::HostPc(PortIo& ports, InterruptDevice* interrupt, int irq_line)
    : m_ports(ports), m_interrupt(interrupt), m_irq_line(irq_line) {
    // Every vector starts with a callable handler, so an interrupt the program hasn't hooked is
    // counted and ended instead of calling through null.
    m_vectors.fill(InterruptVector{&HostPc::default_interrupt_handler, this});
    if (m_interrupt) m_interrupt->enable();
}

std::uint8_t HostPc::in(std::uint16_t port) {
    const std::uint8_t value = is_pic_port(port) ? m_pic.read(static_cast<std::uint16_t>(port - PIC_BASE)) : m_ports.in(port);
    // Traced before after_access, which may enter a handler: the trace then shows this access
    // ahead of the interrupt.
    if (m_trace) m_trace->on_in(m_clock.now_ns(), port, value);
    after_access();
    return value;
}

void HostPc::out(std::uint16_t port, std::uint8_t value) {
    if (m_trace) m_trace->on_out(m_clock.now_ns(), port, value);
    if (is_pic_port(port)) {
        write_pic(port, value);
    } else {
        m_ports.out(port, value);
    }
    after_access();
}

void HostPc::after_access() {
    m_accessed_since_key_test = true;
    if (--m_accesses_until_check == 0) [[unlikely]] check_interrupt();
}

void HostPc::write_pic(std::uint16_t port, std::uint8_t value) {
    const auto line_bit = static_cast<std::uint8_t>(1u << m_irq_line);
    const bool was_in_service = m_pic.in_service_register() & line_bit;
    m_pic.write(static_cast<std::uint16_t>(port - PIC_BASE), value);
    // The card's end of interrupt: the kernel may let the line in again.
    if (m_interrupt && was_in_service && !(m_pic.in_service_register() & line_bit)) m_interrupt->enable();
    // An unmask or an end of interrupt may free a waiting request.
    take_pending_interrupts();
}

void HostPc::check_interrupt() {
    // Reloaded before any handler runs: handlers access ports too, and a counter still at 0 would
    // wrap round to a huge value at their first access.
    m_accesses_until_check = ACCESSES_PER_CHECK;
    if (m_interrupt && m_interrupt->take_event()) {
        // The card holds its line high until the processor acknowledges the request.
        m_pic.set_line(m_irq_line, true);
    }
    take_pending_interrupts();
}

void HostPc::set_flags(std::uint16_t flags) {
    const bool enabling = (flags & INTERRUPT_FLAG) && !(m_flags & INTERRUPT_FLAG);
    m_flags = static_cast<std::uint16_t>(flags | 0x0002);
    // Only the step from clear to set delivers here; with IF already set, requests are taken at
    // the next check or PIC write.
    if (enabling) take_pending_interrupts();
}

void HostPc::take_pending_interrupts() {
    while ((m_flags & INTERRUPT_FLAG) && m_pic.has_request()) take_interrupt();
}

void HostPc::take_interrupt() {
    const std::uint8_t vector = m_pic.acknowledge();
    if (vector == Pic8259::VECTOR_BASE + m_irq_line) m_pic.set_line(m_irq_line, false);  // ready for the next edge
    if (m_trace) m_trace->on_int(m_clock.now_ns(), vector);
    const std::uint16_t saved_flags = m_flags;
    // With IF clear, the handler's own port accesses can't enter another handler unless it sets IF
    // itself.
    m_flags = static_cast<std::uint16_t>(m_flags & ~INTERRUPT_FLAG);
    // IRET restores the flags even when the handler is left by an exception (termination).
    struct FlagsOnReturn {
        HostPc& pc;
        std::uint16_t flags;
        // This also discards flag changes the handler made, as the saved copy wins.
        ~FlagsOnReturn() { pc.m_flags = flags; }
    } restore{*this, saved_flags};
    // Copied first, so a handler may replace its own vector while it runs.
    const InterruptVector handler = m_vectors[vector];
    handler.handler(handler.context);
    if (m_trace) m_trace->on_iret(m_clock.now_ns());
}

// The end of interrupt goes through out(), so it is traced like a program's access and, for the
// card's line, enables the device again.
void HostPc::default_interrupt_handler(void* context) {
    HostPc& pc = *static_cast<HostPc*>(context);
    ++pc.m_unexpected_interrupts;
    pc.out(PIC_BASE, Pic8259::NON_SPECIFIC_EOI);
}

void HostPc::delay_loop(unsigned iterations) {
    check_interrupt();
    // The end time is taken after the check, so time spent in handlers doesn't shorten the wait.
    // Zero iterations give no wait.
    const std::uint64_t end_ns = m_clock.now_ns() + std::uint64_t{iterations} * AT_DELAY_LOOP_PASS_NS;
    while (m_clock.now_ns() < end_ns) {
    }
}

void HostPc::bios_set_cursor_type(std::uint8_t start, std::uint8_t end) { m_screen.set_cursor_type(CursorType{start, end}); }

void HostPc::present_if_due() {
    const std::uint64_t now = m_clock.now_ns();
    if (now - m_last_present_ns < PRESENT_INTERVAL_NS) return;
    m_last_present_ns = now;
    m_frontend->present(m_screen);
}

bool HostPc::bios_key_available() {
    if (!m_frontend) throw std::logic_error("HostPc: keyboard used with no front end attached");
    check_interrupt();
    check_termination();
    // Evaluated after check_interrupt, so port accesses by a handler that ran there count as
    // activity as well.
    const bool nothing_between = !m_accessed_since_key_test && m_screen.generation() == m_last_key_test_generation;
    m_idle_key_tests = nothing_between ? m_idle_key_tests + 1 : 0;
    m_accessed_since_key_test = false;
    m_last_key_test_generation = m_screen.generation();
    present_if_due();
    if (!m_key) m_key = m_frontend->poll_key(m_clock.now_ns());
    // A test that follows activity sets the count to 0; the 50th idle test after it reaches 50 and
    // waits. The wait doesn't reset the count, so further idle tests wait each time until activity
    // or a key read.
    if (!m_key && m_idle_key_tests >= IDLE_KEY_TESTS_BEFORE_WAIT) {
        if (m_trace) m_trace->flush();
        // Shown regardless of the frame interval, since present_if_due may have skipped the latest
        // screen and the wait could be long.
        m_frontend->present(m_screen);
        m_frontend->wait_for_key(m_clock.now_ns());
        m_key = m_frontend->poll_key(m_clock.now_ns());
    }
    // The key stays in m_key, where bios_read_key picks it up.
    return m_key.has_value();
}

PcKey HostPc::bios_read_key() {
    if (!m_frontend) throw std::logic_error("HostPc: keyboard used with no front end attached");
    m_frontend->present(m_screen);
    for (;;) {
        if (!m_key) m_key = m_frontend->poll_key(m_clock.now_ns());
        if (m_key) {
            const PcKey key = *m_key;
            m_key.reset();
            m_idle_key_tests = 0;
            return key;
        }
        if (m_trace) m_trace->flush();
        m_frontend->present(m_screen);
        m_frontend->wait_for_key(m_clock.now_ns());
        // No port access happens while the program is blocked here, so interrupts and termination
        // have to be looked at after each wait.
        check_interrupt();
        check_termination();
    }
}

InterruptVector HostPc::dos_get_vector(std::uint8_t number) const { return m_vectors[number]; }

void HostPc::dos_set_vector(std::uint8_t number, InterruptVector vector) { m_vectors[number] = vector; }
