#pragma once
// The card's interrupt as a UIO device delivers it: readable while an
// interrupt has come (a read of 4 bytes takes the event count), and the
// line stays disabled in the kernel until a write of the 4-byte value 1
// enables it again.
#include <cstdint>

#include "platform/host/interrupt_device.h"

class UioInterrupt final : public InterruptDevice {
public:
    // Takes ownership of fd (closed by the destructor).
    explicit UioInterrupt(int fd);
    ~UioInterrupt();
    UioInterrupt(const UioInterrupt&) = delete;
    UioInterrupt& operator=(const UioInterrupt&) = delete;

    // Without blocking: true if an interrupt came, which is then taken (its count read).
    bool take_event() override;
    // Enables the interrupt again (after its end-of-interrupt).
    void enable() override;
    int fd() const { return m_fd; }

private:
    int m_fd;
};
