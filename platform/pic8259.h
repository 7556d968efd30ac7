#pragma once
// The 8259 interrupt controller of the PC (one, IRQ 0 to 7 on vectors 8 to 15).
//   port 0x20 (offset 0): write  0x20 non-specific EOI, 0x60+n specific EOI,
//                                0x0A / 0x0B select IRR / ISR for reading;
//                         read   IRR or ISR as selected (IRR after power-on)
//   port 0x21 (offset 1): the interrupt mask register, read and write (bit n set: IRQ n masked)
// Requests are edge-triggered: a rising edge on a line sets its IRR bit until
// the processor acknowledges it. Fixed priority, IRQ 0 highest; a request
// waits while one of equal or higher priority is in service. Initialisation
// command words are not modelled: the BIOS has programmed the chip already.
#include <array>
#include <cstdint>

class Pic8259 {
public:
    static constexpr std::uint8_t POWER_ON_MASK = 0xB8;  // IRQ 3, 4, 5 and 7 masked, as the AT BIOS leaves it
    static constexpr std::uint8_t VECTOR_BASE = 8;
    static constexpr std::uint8_t NON_SPECIFIC_EOI = 0x20;
    using RequestCallback = void (*)(void* context);

    // The chip's INT output to the processor: called whenever a request becomes ready to be taken.
    void set_request_callback(RequestCallback callback, void* context);

    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);

    // An interrupt request line IR0..IR7 (the bus's IRQ 0..7).
    void set_line(int line, bool level);

    // A request is ready for the processor (unmasked, not blocked by one in service).
    bool has_request() const { return ready_line() >= 0; }
    // The processor's acknowledge: the request moves to in-service; its vector. Call only with has_request().
    std::uint8_t acknowledge();

    // For tests and traces: no side effects.
    std::uint8_t mask() const { return m_mask; }
    std::uint8_t request_register() const { return m_request; }
    std::uint8_t in_service_register() const { return m_in_service; }

private:
    int ready_line() const;
    void notify_if_ready();

    std::uint8_t m_mask = POWER_ON_MASK;
    std::uint8_t m_request = 0;
    std::uint8_t m_in_service = 0;
    std::uint8_t m_line_levels = 0;
    bool m_read_in_service = false;
    RequestCallback m_callback = nullptr;
    void* m_context = nullptr;
};
