#include "platform/sim/port_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <charconv>
#include <cstring>

std::variant<std::unique_ptr<PortLog>, std::string> PortLog::open(const std::string& path, std::string_view program_name,
                                                                  std::uint64_t limit_lines) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot create '" + path + "': " + std::strerror(errno);
    struct stat file_status {};
    if (::fstat(fd, &file_status) == 0 && S_ISFIFO(file_status.st_mode)) {
        // A pipe whose reader goes away must end the log, not the program
        // (SIGPIPE would kill it with the card not at rest).
        std::signal(SIGPIPE, SIG_IGN);
    }
    std::unique_ptr<PortLog> log(new PortLog(fd, limit_lines));
    log->put_text("# ");
    log->put_text(program_name);
    log->put_text(" port log; t in ns of simulated time\n");
    log->flush();
    return log;
}

PortLog::PortLog(int fd, std::uint64_t limit_lines) : m_fd(fd), m_limit_lines(limit_lines) {}

PortLog::~PortLog() { close(); }

void PortLog::on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    if (!begin_line()) return;
    put_time(time_ns);
    put_text(" out 0x");
    put_hex(port, 3);
    put_text(" 0x");
    put_hex(value, 2);
    put_text("\n");
}

void PortLog::on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    if (!begin_line()) return;
    put_time(time_ns);
    put_text(" in 0x");
    put_hex(port, 3);
    put_text(" 0x");
    put_hex(value, 2);
    put_text("\n");
}

void PortLog::on_int(std::uint64_t time_ns, std::uint8_t vector) {
    if (!begin_line()) return;
    put_time(time_ns);
    put_text(" int 0x");
    put_hex(vector, 2);
    put_text("\n");
}

void PortLog::on_iret(std::uint64_t time_ns) {
    if (!begin_line()) return;
    put_time(time_ns);
    put_text(" iret\n");
}

bool PortLog::begin_line() {
    if (m_ended) return false;
    if (m_event_lines == m_limit_lines) {
        m_ended = true;
        if (m_used + MAX_LINE_BYTES > BUFFER_BYTES) flush();
        put_text("# truncated\n");
        flush();
        return false;
    }
    ++m_event_lines;
    if (m_used + MAX_LINE_BYTES > BUFFER_BYTES) flush();
    return true;
}

void PortLog::put_time(std::uint64_t time_ns) {
    const auto result = std::to_chars(m_buffer.data() + m_used, m_buffer.data() + m_buffer.size(), time_ns);
    m_used = static_cast<std::size_t>(result.ptr - m_buffer.data());
}

void PortLog::put_text(std::string_view text) {
    std::memcpy(m_buffer.data() + m_used, text.data(), text.size());
    m_used += text.size();
}

void PortLog::put_hex(unsigned value, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) m_buffer[m_used + static_cast<std::size_t>(digits - 1 - i)] = HEX[(value >> (4 * i)) & 0xF];
    m_used += static_cast<std::size_t>(digits);
}

void PortLog::flush() {
    std::size_t done = 0;
    while (m_fd >= 0 && done < m_used) {
        const ssize_t written = ::write(m_fd, m_buffer.data() + done, m_used - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // The file or the pipe's reader is gone: the log ends, the program goes on.
            ::close(m_fd);
            m_fd = -1;
            m_ended = true;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    m_used = 0;
}

void PortLog::close() {
    flush();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_ended = true;
}
