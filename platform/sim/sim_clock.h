#pragma once
// The simulated clock: time in ns since power-on, and the few events that
// devices schedule on it (a conversion's end). The PC moves the clock with
// every access; once it reaches attention_ns() the PC runs what is due.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

class SimClock {
public:
    using Callback = void (*)(void* context);
    using EventId = std::uint64_t;
    static constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();

    // The clock is kept as a countdown to the attention time, so that the
    // PC's hot path is one subtraction and one sign test per access.
    std::uint64_t now_ns() const { return m_attention_ns - static_cast<std::uint64_t>(m_until_attention_ns); }
    void advance(std::uint64_t ns) { m_until_attention_ns -= static_cast<std::int64_t>(ns); }

    // The earliest time at which something may need the PC's attention.
    std::uint64_t attention_ns() const { return m_attention_ns; }
    bool attention_due() const { return m_until_attention_ns <= 0; }
    void set_attention_ns(std::uint64_t ns) {
        const std::uint64_t now = now_ns();
        const std::uint64_t until = ns > now ? ns - now : 0;
        const std::uint64_t capped = std::min<std::uint64_t>(until, std::numeric_limits<std::int64_t>::max() / 2);
        m_attention_ns = now + capped;
        m_until_attention_ns = static_cast<std::int64_t>(capped);
    }
    // Something needs attention right after the current access.
    void request_attention() { set_attention_ns(now_ns()); }

    // Calls callback(context) once the clock has reached when_ns.
    EventId schedule_at(std::uint64_t when_ns, Callback callback, void* context);
    void cancel(EventId id);
    std::uint64_t next_event_ns() const;
    // Runs, in time order, every event due by now.
    void run_due_events();
    // Moves the clock to a time of an outside time base (never back) and runs what is due.
    void follow(std::uint64_t outside_ns) {
        const std::uint64_t then = now_ns();
        if (outside_ns > then) advance(outside_ns - then);
        run_due_events();
    }

private:
    struct Event {
        std::uint64_t when_ns = 0;
        EventId id = 0;
        Callback callback = nullptr;
        void* context = nullptr;
    };
    std::uint64_t m_attention_ns = 0;
    std::int64_t m_until_attention_ns = 0;  // attention_ns - now_ns
    std::vector<Event> m_events;  // a handful at most; kept unsorted
    EventId m_next_id = 1;
};
