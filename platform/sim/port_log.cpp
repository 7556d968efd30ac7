/*
 * Collects log lines in a fixed buffer and passes them to the output file in large writes. Each
 * event handler asks begin_line() for room, formats straight into the buffer, and lets end_line()
 * move the fill mark. Once m_ended is set, by the limit, a failed write or close(), further events
 * are dropped.
 */
#include "platform/sim/port_log.h"

#include <utility>

std::variant<std::unique_ptr<PortLog>, std::string> PortLog::open(const std::string& path, std::string_view program_name,
                                                                  std::uint64_t limit_lines, std::string_view time_base) {
    auto file = OutputFile::open(path, "# log cut here: its reader took no more after the termination signal\n");
    if (auto* error = std::get_if<std::string>(&file)) return *error;
    std::unique_ptr<PortLog> log(new PortLog(std::move(std::get<std::unique_ptr<OutputFile>>(file)), limit_lines));
    // Written with the first flush, once the program runs.
    log->put_text("# ");
    log->put_text(program_name);
    log->put_text(" port log; t in ns of ");
    log->put_text(time_base);
    log->put_text("\n");
    return log;
}

PortLog::PortLog(std::unique_ptr<OutputFile> file, std::uint64_t limit_lines)
    : m_file(std::move(file)), m_limit_lines(limit_lines) {}

PortLog::~PortLog() { close(); }

void PortLog::on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    if (!begin_line()) return;
    end_line(port_log_line::put_out(port_log_line::put_time(line_start(), time_ns), port, value));
}

void PortLog::on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) {
    if (!begin_line()) return;
    end_line(port_log_line::put_in(port_log_line::put_time(line_start(), time_ns), port, value));
}

void PortLog::on_int(std::uint64_t time_ns, std::uint8_t vector) {
    if (!begin_line()) return;
    end_line(port_log_line::put_int(port_log_line::put_time(line_start(), time_ns), vector));
}

void PortLog::on_iret(std::uint64_t time_ns) {
    if (!begin_line()) return;
    end_line(port_log_line::put_iret(port_log_line::put_time(line_start(), time_ns)));
}

bool PortLog::begin_line() {
    if (m_ended) return false;
    // Keeps room for a whole line at all times, since the formatting functions check no bounds;
    // the truncation line fits in the same reserve.
    if (m_used + port_log_line::MAX_LINE_BYTES > BUFFER_BYTES) flush();
    // Asked again because the flush just above may have failed and ended the log.
    if (m_ended) return false;
    // Counts event lines only, not the header. With a limit of 3, the fourth event writes the
    // truncation line instead of itself.
    if (m_event_lines == m_limit_lines) {
        m_ended = true;
        put_text("# truncated\n");
        flush();
        return false;
    }
    ++m_event_lines;
    return true;
}

void PortLog::end_line(char* end) {
    *end++ = '\n';
    m_used = static_cast<std::size_t>(end - m_buffer.data());
}

void PortLog::put_text(std::string_view text) {
    m_used = static_cast<std::size_t>(port_log_line::put_text(line_start(), text) - m_buffer.data());
}

void PortLog::flush() {
    // A file that fails ends the log; the program goes on.
    if (m_used > 0 && !m_file->write(std::string_view(m_buffer.data(), m_used))) m_ended = true;
    // Emptied even after a failed write, so the same bytes are not offered twice.
    m_used = 0;
}

void PortLog::close() {
    flush();
    m_file->close();
    m_ended = true;
}
