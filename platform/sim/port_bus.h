#pragma once
// The I/O port bus: each byte access goes by port number to the device that
// claims the port. Unclaimed ports read 0xFF (nothing drives the data lines)
// and ignore writes.
#include <array>
#include <cstdint>

struct PortHandler {
    using Read = std::uint8_t (*)(void* context, std::uint16_t offset);
    using Write = void (*)(void* context, std::uint16_t offset, std::uint8_t value);
    Read read = nullptr;
    Write write = nullptr;
    void* context = nullptr;
    std::uint16_t base = 0;  // the device sees port - base
};

class PortBus {
public:
    static constexpr int MAX_HANDLERS = 31;

    PortBus();

    // Gives ports first..last to the handler; a later claim of the same port wins.
    void claim(std::uint16_t first, std::uint16_t last, PortHandler handler);
    // A device with read(offset) and write(offset, value) members.
    template <typename Device>
    void claim_device(std::uint16_t first, std::uint16_t last, Device& device) {
        claim(first, last,
              PortHandler{[](void* c, std::uint16_t offset) { return static_cast<Device*>(c)->read(offset); },
                          [](void* c, std::uint16_t offset, std::uint8_t v) { static_cast<Device*>(c)->write(offset, v); },
                          &device, first});
    }

    std::uint8_t read(std::uint16_t port) {
        const PortHandler& handler = m_handlers[m_index[port]];
        return handler.read(handler.context, static_cast<std::uint16_t>(port - handler.base));
    }
    void write(std::uint16_t port, std::uint8_t value) {
        const PortHandler& handler = m_handlers[m_index[port]];
        handler.write(handler.context, static_cast<std::uint16_t>(port - handler.base), value);
    }

private:
    std::array<PortHandler, MAX_HANDLERS + 1> m_handlers{};  // entry 0: the unclaimed port
    std::array<std::uint8_t, 0x10000> m_index{};
    int m_handler_count = 0;
};
