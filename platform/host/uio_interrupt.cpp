#include "platform/host/uio_interrupt.h"

#include <poll.h>
#include <unistd.h>

UioInterrupt::UioInterrupt(int fd) : m_fd(fd) {}

UioInterrupt::~UioInterrupt() {
    if (m_fd >= 0) ::close(m_fd);
}

bool UioInterrupt::take_event() {
    pollfd watched{m_fd, POLLIN, 0};
    if (::poll(&watched, 1, 0) != 1 || !(watched.revents & POLLIN)) return false;
    std::uint32_t count = 0;
    return ::read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

void UioInterrupt::enable() {
    const std::uint32_t on = 1;
    // A failed write leaves the line disabled: the interrupt monitor then counts no more, nothing else breaks.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &on, sizeof on);
}
