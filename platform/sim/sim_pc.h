#pragma once
// The simulated PC behind the program side (platform/pc.h). It is final, so
// code that holds a SimPc (the card routines built for it) calls its inline
// port accesses directly, with no virtual call.
//
// This PC is simulated: every port access, delay-loop pass and keyboard test
// advances a simulated clock in nanoseconds (costs of an 8 MHz PC/AT, see
// README), devices claim ports on a bus, an 8259 receives the card's
// interrupt, and a pending, unmasked interrupt is taken between two port
// accesses while the interrupt flag is set.
#include <array>
#include <chrono>
#include <cstdint>

#include "platform/frontend.h"
#include "platform/interrupt_vector.h"
#include "platform/pc.h"
#include "platform/pc_key.h"
#include "platform/sim/card_model.h"
#include "platform/pic8259.h"
#include "platform/sim/port_bus.h"
#include "platform/port_trace.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_timing.h"
#include "platform/text_screen.h"

enum class Pace {
    real_time,  // simulated time never runs ahead of real time (--speed=at)
    unpaced,    // as fast as the host allows (--speed=max)
};

class SimPc final : public Pc {
public:
    explicit SimPc(Pace pace);
    ~SimPc() override;

    // ---- Program side ----
    std::uint8_t in(std::uint16_t port) override;
    void out(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t flags() const override;
    void set_flags(std::uint16_t flags) override;  // setting IF may let a pending interrupt in at once
    void delay_loop(unsigned iterations) override;
    void bios_set_cursor_type(std::uint8_t start, std::uint8_t end) override;
    bool bios_key_available() override;  // costs simulated time
    PcKey bios_read_key() override;
    InterruptVector dos_get_vector(std::uint8_t number) const override;
    void dos_set_vector(std::uint8_t number, InterruptVector vector) override;
    TextScreen& screen() override;
    const TextScreen& screen() const override;
    void attach_frontend(Frontend& frontend) override;

    // ---- Simulator side (machine set-up, tests, traces) ----
    std::uint64_t now_ns() const;
    PortBus& bus();
    Pic8259& pic();
    SimClock& clock();
    // Plugs the simulated card in at 0x300-0x307. Its ports are decoded by the
    // PC itself, traced or not, rather than through the bus's handler table, so
    // that an access costs no call (dac_write is the programs' tightest loop).
    void attach_card(CardModel& card);
    // Every port access, interrupt entry and return goes to the trace while one is set.
    void set_port_trace(PortTrace* trace);
    // Interrupts that reached the default handler of a vector.
    unsigned unexpected_interrupts() const;
    // Shows the screen on the front end now (before a wait, after a key).
    void present();

private:
    using RealClock = std::chrono::steady_clock;
    static constexpr std::size_t TYPE_AHEAD_KEYS = 16;

    // An access that is traced, or not to the card: the cost, the trace, the device.
    std::uint8_t in_traced_or_bus(std::uint16_t port);
    void out_traced_or_bus(std::uint16_t port, std::uint8_t value);
    // Runs what is due once the clock has reached the attention time: clock
    // events, a pending interrupt, and each simulated millisecond the tick.
    void attend();
    void update_attention();
    void on_tick();
    void pace_to_real_time(RealClock::time_point real_now);
    void take_pending_interrupts();
    void take_interrupt();
    // Lets ns of simulated time pass with no port access, serving what falls due meanwhile.
    void advance_idle(std::uint64_t ns);
    void poll_frontend();
    void require_frontend() const;
    static void default_interrupt_handler(void* context);
    static void on_interrupt_request(void* context);

    // Hot state first: what every port access touches.
    SimClock m_clock;
    CardModel* m_fast_card = nullptr;  // the card while no trace is set
    PortTrace* m_trace = nullptr;
    CardModel* m_card = nullptr;
    std::uint16_t m_flags = 0x0002 | INTERRUPT_FLAG;  // bit 1 always reads 1 on the 8086 family
    PortBus m_bus;

    Pic8259 m_pic;
    Pace m_pace;
    std::uint64_t m_next_tick_ns = sim_timing::TICK_NS;
    std::array<InterruptVector, 256> m_vectors{};
    unsigned m_unexpected_interrupts = 0;
    unsigned m_handler_depth = 0;  // interrupt handlers entered and not yet returned from
    TextScreen m_screen;
    Frontend* m_frontend = nullptr;

    // Type-ahead buffer, a ring as the BIOS keeps it.
    std::array<PcKey, TYPE_AHEAD_KEYS> m_keys{};
    std::size_t m_key_head = 0;
    std::size_t m_key_count = 0;
    std::uint64_t m_last_key_poll_ns = 0;
    bool m_key_polled = false;
    bool m_present_at_next_key_test = false;
    // Keyboard tests in a row with nothing else happening in between.
    std::uint64_t m_last_key_test_end_ns = 0;
    std::uint64_t m_last_key_test_generation = 0;
    unsigned m_idle_key_tests = 0;

    // Real-time anchors for pacing, presenting and flushing the trace.
    RealClock::time_point m_real_anchor = RealClock::now();
    std::uint64_t m_sim_anchor_ns = 0;
    RealClock::time_point m_last_present = RealClock::time_point{};
    RealClock::time_point m_last_trace_flush = RealClock::now();
};

// Always inlined: with the port a constant at the call site, the card's
// register decode folds away and an access to the card is a few instructions.
[[gnu::always_inline]] inline std::uint8_t SimPc::in(std::uint16_t port) {
    const std::uint16_t card_offset = static_cast<std::uint16_t>(port - CardModel::BASE_PORT);
    std::uint8_t value;
    if (m_fast_card && card_offset < 8) [[likely]] {
        m_clock.advance(sim_timing::PORT_READ_NS);
        value = m_fast_card->read(card_offset);
    } else {
        value = in_traced_or_bus(port);
    }
    if (m_clock.attention_due()) [[unlikely]] attend();
    return value;
}

[[gnu::always_inline]] inline void SimPc::out(std::uint16_t port, std::uint8_t value) {
    const std::uint16_t card_offset = static_cast<std::uint16_t>(port - CardModel::BASE_PORT);
    if (m_fast_card && card_offset < 8) [[likely]] {
        m_clock.advance(sim_timing::PORT_WRITE_NS);
        m_fast_card->write(card_offset, value);
    } else {
        out_traced_or_bus(port, value);
    }
    if (m_clock.attention_due()) [[unlikely]] attend();
}

inline std::uint16_t SimPc::flags() const { return m_flags; }

inline void SimPc::set_flags(std::uint16_t flags) {
    const bool enabling = (flags & INTERRUPT_FLAG) && !(m_flags & INTERRUPT_FLAG);
    m_flags = static_cast<std::uint16_t>(flags | 0x0002);
    // With IF already set, a pending request has been or is about to be taken at the next access.
    if (enabling && m_pic.has_request()) take_pending_interrupts();
}
