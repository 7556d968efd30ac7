/*
 * Keeps pending events in an unsorted list and searches it for the earliest whenever one is
 * needed.
 */
#include "platform/sim/sim_clock.h"

#include <algorithm>

SimClock::EventId SimClock::schedule_at(std::uint64_t when_ns, Callback callback, void* context) {
    const EventId id = m_next_id++;
    m_events.push_back(Event{when_ns, id, callback, context});
    if (when_ns < m_attention_ns) set_attention_ns(when_ns);
    return id;
}

void SimClock::cancel(EventId id) {
    std::erase_if(m_events, [id](const Event& event) { return event.id == id; });
}

std::uint64_t SimClock::next_event_ns() const {
    std::uint64_t next = NEVER;
    for (const Event& event : m_events) next = std::min(next, event.when_ns);
    return next;
}

void SimClock::run_due_events() {
    for (;;) {
        auto due = m_events.end();
        for (auto it = m_events.begin(); it != m_events.end(); ++it) {
            // The strict comparison lets the event scheduled first win a tie. The time is read
            // afresh on every pass, so an event that a callback makes due runs in the same call.
            if (it->when_ns <= now_ns() && (due == m_events.end() || it->when_ns < due->when_ns)) due = it;
        }
        if (due == m_events.end()) return;
        // Taken off the list before it runs: a callback may schedule or cancel.
        const Event event = *due;
        m_events.erase(due);
        event.callback(event.context);
    }
}
