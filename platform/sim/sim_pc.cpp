/*
 * Lets simulated time pass for the program and serves what falls due on the way. Port accesses,
 * delay loops and keyboard calls advance the clock; once it reaches the attention time, attend()
 * runs clock events, takes interrupts, sets the next attention time and does the tick's work.
 * Handlers make port accesses of their own, so attend() can be entered again from within itself.
 * The keyboard calls throw without a front end, and a tick or a key wait throws when a termination
 * signal is pending.
 */
#include "platform/sim/sim_pc.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/termination.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr nanoseconds PRESENT_INTERVAL{16'666'667};  // at most 60 frames a second
constexpr nanoseconds TRACE_FLUSH_INTERVAL = milliseconds(50);
// Behind real time by more than this (the host was busy or stopped), pacing
// starts afresh instead of racing to catch up.
constexpr nanoseconds MAX_LAG = milliseconds(20);
// This many keyboard tests in a row with nothing else in between (about a
// simulated millisecond): the program only waits for a key, so the PC lets
// the front end block briefly instead of spinning.
constexpr unsigned IDLE_KEY_TESTS_BEFORE_WAIT = 50;
}  // namespace

SimPc::SimPc(Pace pace) : m_pace(pace) {
    m_bus.claim_device(0x20, 0x21, m_pic);
    m_pic.set_request_callback(&SimPc::on_interrupt_request, this);
    m_vectors.fill(InterruptVector{&SimPc::default_interrupt_handler, this});
    update_attention();
}

SimPc::~SimPc() = default;

// With an event 5,500 ns ahead in a loop of 25 passes, the step is rounded up to 6 passes of 1,000
// ns, attend() runs at 6,000 ns and 19 passes remain. A handler's time is not taken off the rest,
// so interrupts make the loop longer.
void SimPc::delay_loop(unsigned iterations) {
    std::uint64_t remaining_ns = std::uint64_t{iterations} * sim_timing::DELAY_LOOP_PASS_NS;
    // An interrupt due in the middle of the loop comes between two passes.
    while (remaining_ns > 0 && m_clock.now_ns() + remaining_ns >= m_clock.attention_ns()) {
        const std::uint64_t to_attention = m_clock.attention_ns() > m_clock.now_ns() ? m_clock.attention_ns() - m_clock.now_ns() : 0;
        // At least one pass, since with attention already due the rounding gives 0 and the loop
        // would not move on.
        const std::uint64_t step_ns = std::max<std::uint64_t>(
            (to_attention + sim_timing::DELAY_LOOP_PASS_NS - 1) / sim_timing::DELAY_LOOP_PASS_NS * sim_timing::DELAY_LOOP_PASS_NS,
            sim_timing::DELAY_LOOP_PASS_NS);
        const std::uint64_t taken_ns = std::min(step_ns, remaining_ns);
        m_clock.advance(taken_ns);
        remaining_ns -= taken_ns;
        attend();
    }
    m_clock.advance(remaining_ns);
}

void SimPc::bios_set_cursor_type(std::uint8_t start, std::uint8_t end) { m_screen.set_cursor_type(CursorType{start, end}); }

bool SimPc::bios_key_available() {
    require_frontend();
    // The end time is noted after a test has served its interrupts, so those do not break the row;
    // a port access or a delay between two tests moves the clock and does.
    const bool nothing_between = m_clock.now_ns() == m_last_key_test_end_ns && m_screen.generation() == m_last_key_test_generation;
    m_idle_key_tests = nothing_between ? m_idle_key_tests + 1 : 0;
    if (m_present_at_next_key_test) {
        m_present_at_next_key_test = false;
        present();
    }
    advance_idle(sim_timing::KEYBOARD_TEST_NS);
    if (!m_key_polled || m_clock.now_ns() - m_last_key_poll_ns >= sim_timing::TICK_NS) poll_frontend();
    if (m_key_count == 0 && m_idle_key_tests >= IDLE_KEY_TESTS_BEFORE_WAIT) {
        if (m_trace) m_trace->flush();
        present();
        advance_idle(m_frontend->wait_for_key(m_clock.now_ns()));
        poll_frontend();
    }
    m_last_key_test_end_ns = m_clock.now_ns();
    m_last_key_test_generation = m_screen.generation();
    return m_key_count > 0;
}

PcKey SimPc::bios_read_key() {
    require_frontend();
    present();
    advance_idle(sim_timing::KEYBOARD_TEST_NS);
    for (;;) {
        poll_frontend();
        if (m_key_count > 0) {
            const PcKey key = m_keys[m_key_head];
            m_key_head = (m_key_head + 1) % TYPE_AHEAD_KEYS;
            --m_key_count;
            m_present_at_next_key_test = true;
            m_last_key_test_end_ns = m_clock.now_ns();
            m_idle_key_tests = 0;
            return key;
        }
        if (m_trace) m_trace->flush();
        present();
        // At least one keyboard test's worth of time passes, whatever the front end says.
        advance_idle(std::max(m_frontend->wait_for_key(m_clock.now_ns()), sim_timing::KEYBOARD_TEST_NS));
        check_termination();
    }
}

// Keys beyond the 16 slots stay with the front end until a later poll. The write slot wraps: with
// the head at 14 and 3 keys held, the next key goes to slot 1.
void SimPc::poll_frontend() {
    m_key_polled = true;
    m_last_key_poll_ns = m_clock.now_ns();
    while (m_key_count < TYPE_AHEAD_KEYS) {
        const std::optional<PcKey> key = m_frontend->poll_key(m_clock.now_ns());
        if (!key) break;
        m_keys[(m_key_head + m_key_count) % TYPE_AHEAD_KEYS] = *key;
        ++m_key_count;
    }
}

void SimPc::require_frontend() const {
    if (!m_frontend) throw std::logic_error("SimPc: keyboard used with no front end attached");
}

InterruptVector SimPc::dos_get_vector(std::uint8_t number) const { return m_vectors[number]; }

void SimPc::dos_set_vector(std::uint8_t number, InterruptVector vector) { m_vectors[number] = vector; }

TextScreen& SimPc::screen() { return m_screen; }
const TextScreen& SimPc::screen() const { return m_screen; }

void SimPc::attach_frontend(Frontend& frontend) { m_frontend = &frontend; }
std::uint64_t SimPc::now_ns() const { return m_clock.now_ns(); }
PortBus& SimPc::bus() { return m_bus; }
Pic8259& SimPc::pic() { return m_pic; }
SimClock& SimPc::clock() { return m_clock; }
void SimPc::attach_card(CardModel& card) {
    m_card = &card;
    // Both setters derive this pointer, so card and trace may be set in either order. It is
    // non-null just when a card is plugged in and no trace is set.
    m_fast_card = m_trace ? nullptr : m_card;
}

void SimPc::set_port_trace(PortTrace* trace) {
    m_trace = trace;
    m_fast_card = m_trace ? nullptr : m_card;
}

std::uint8_t SimPc::in_traced_or_bus(std::uint16_t port) {
    m_clock.advance(sim_timing::PORT_READ_NS);
    // The 16-bit wrap makes one comparison enough: port 0x21 gives 0xFD21 and port 0x308 gives 8,
    // neither of them below 8.
    const std::uint16_t card_offset = static_cast<std::uint16_t>(port - CardModel::BASE_PORT);
    const std::uint8_t value = m_card && card_offset < 8 ? m_card->read(card_offset) : m_bus.read(port);
    if (m_trace) m_trace->on_in(m_clock.now_ns(), port, value);
    return value;
}

void SimPc::out_traced_or_bus(std::uint16_t port, std::uint8_t value) {
    m_clock.advance(sim_timing::PORT_WRITE_NS);
    if (m_trace) m_trace->on_out(m_clock.now_ns(), port, value);
    const std::uint16_t card_offset = static_cast<std::uint16_t>(port - CardModel::BASE_PORT);
    if (m_card && card_offset < 8) {
        m_card->write(card_offset, value);
    } else {
        m_bus.write(port, value);
    }
}
unsigned SimPc::unexpected_interrupts() const { return m_unexpected_interrupts; }

void SimPc::present() {
    m_last_present = RealClock::now();
    if (m_frontend) m_frontend->present(m_screen);
}

void SimPc::attend() {
    // Events come first, as they may raise the interrupt lines looked at below. on_tick() comes
    // last because it may throw, and by then the next attention time is set.
    m_clock.run_due_events();
    const bool tick = m_clock.now_ns() >= m_next_tick_ns;
    // Moved on before a handler runs, or the attend() inside the handler would count the same tick
    // again. Ticks passed over are skipped, not made up: 3,200,000 ns gives 4,000,000 ns.
    if (tick) m_next_tick_ns = (m_clock.now_ns() / sim_timing::TICK_NS + 1) * sim_timing::TICK_NS;
    take_pending_interrupts();
    update_attention();
    if (tick) on_tick();
}

void SimPc::update_attention() { m_clock.set_attention_ns(std::min(m_clock.next_event_ns(), m_next_tick_ns)); }

void SimPc::on_tick() {
    const RealClock::time_point real_now = RealClock::now();
    if (m_pace == Pace::real_time) pace_to_real_time(real_now);
    if (m_frontend && real_now - m_last_present >= PRESENT_INTERVAL) present();
    if (m_trace && real_now - m_last_trace_flush >= TRACE_FLUSH_INTERVAL) {
        m_last_trace_flush = real_now;
        m_trace->flush();
    }
    // A handler runs to its IRET before a signal is noticed, so the program ends from its
    // own flow, as the port log then shows, not from inside an interrupt.
    if (m_handler_depth == 0) check_termination();
}

// With the clock 30 ms past the anchor, 25 ms of real time means a sleep of 5 ms; 45 ms means
// running on to catch up; 55 ms is 25 ms behind, over the limit, so both anchors move to the
// present.
void SimPc::pace_to_real_time(RealClock::time_point real_now) {
    const RealClock::time_point due = m_real_anchor + nanoseconds(m_clock.now_ns() - m_sim_anchor_ns);
    if (due > real_now) {
        std::this_thread::sleep_until(due);
    } else if (real_now - due > MAX_LAG) {
        m_real_anchor = real_now;
        m_sim_anchor_ns = m_clock.now_ns();
    }
}

// The target is fixed at entry, so unlike in delay_loop() the time of handlers counts towards ns.
// A long handler may carry the clock past the target, hence the test before the last step.
void SimPc::advance_idle(std::uint64_t ns) {
    const std::uint64_t target_ns = m_clock.now_ns() + ns;
    while (m_clock.attention_ns() <= target_ns) {
        if (m_clock.attention_ns() > m_clock.now_ns()) m_clock.advance(m_clock.attention_ns() - m_clock.now_ns());
        attend();
    }
    if (target_ns > m_clock.now_ns()) m_clock.advance(target_ns - m_clock.now_ns());
}

void SimPc::take_pending_interrupts() {
    while ((m_flags & INTERRUPT_FLAG) && m_pic.has_request()) {
        take_interrupt();
        // The entry and the IRET take time too: what fell due meanwhile (a
        // conversion's end) happens at once, and its request may be next.
        m_clock.run_due_events();
    }
}

// IF is cleared before the handler runs, so its own port accesses take no further interrupt unless
// it sets the flag again. An exception skips the IRET's time and trace entry, but the guard still
// restores the flags and the depth.
void SimPc::take_interrupt() {
    const std::uint8_t vector = m_pic.acknowledge();
    m_clock.advance(sim_timing::INTERRUPT_ENTRY_NS);
    if (m_trace) m_trace->on_int(m_clock.now_ns(), vector);
    const std::uint16_t saved_flags = m_flags;
    m_flags = static_cast<std::uint16_t>(m_flags & ~INTERRUPT_FLAG);
    // IRET restores the flags even when the handler is left by an exception (termination).
    struct FlagsOnReturn {
        SimPc& pc;
        std::uint16_t flags;
        ~FlagsOnReturn() {
            pc.m_flags = flags;
            --pc.m_handler_depth;
        }
    } restore{*this, saved_flags};
    ++m_handler_depth;
    const InterruptVector handler = m_vectors[vector];
    handler.handler(handler.context);
    m_clock.advance(sim_timing::INTERRUPT_RETURN_NS);
    if (m_trace) m_trace->on_iret(m_clock.now_ns());
}

void SimPc::default_interrupt_handler(void* context) {
    SimPc& pc = *static_cast<SimPc*>(context);
    ++pc.m_unexpected_interrupts;
    pc.out(0x20, Pic8259::NON_SPECIFIC_EOI);
}

// Takes nothing itself, as it may be called in the middle of a device access. It makes attention
// due now, and the attend() after the current or next access takes the interrupt.
void SimPc::on_interrupt_request(void* context) { static_cast<SimPc*>(context)->m_clock.request_attention(); }
