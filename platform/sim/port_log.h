#pragma once
// The port log file: one line per port access, interrupt entry and return,
//   <t> out 0x302 0x07 | <t> in 0x304 0x8f | <t> int 0x0b | <t> iret
// with t in ns of simulated time, after one comment line naming the program.
// Lines are formatted by hand into a buffer and written out when it fills and
// whenever the PC flushes (regularly, before waiting for a key, at the end).
// After the limit of event lines one line "# truncated" ends the log. A file
// that cannot be written any more ends the log too, and failure() says why.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sim/output_file.h"
#include "platform/sim/port_log_line.h"
#include "platform/sim/port_trace.h"

class PortLog : public PortTrace {
public:
    // The error text says what failed, e.g. "cannot create 'x/y.log': No such file or directory".
    // time_base: what t counts from, named in the header line.
    static std::variant<std::unique_ptr<PortLog>, std::string> open(const std::string& path, std::string_view program_name,
                                                                    std::uint64_t limit_lines,
                                                                    std::string_view time_base = "simulated time");
    ~PortLog() override;
    PortLog(const PortLog&) = delete;
    PortLog& operator=(const PortLog&) = delete;

    void on_out(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override;
    void on_in(std::uint64_t time_ns, std::uint16_t port, std::uint8_t value) override;
    void on_int(std::uint64_t time_ns, std::uint8_t vector) override;
    void on_iret(std::uint64_t time_ns) override;
    void flush() override;
    // Flushes and closes the file; later events are dropped.
    void close();
    // Why the file ended before its time (see OutputFile), or empty.
    const std::string& failure() const { return m_file->failure(); }

private:
    PortLog(std::unique_ptr<OutputFile> file, std::uint64_t limit_lines);
    // Room for one more event line, or false once the log has ended.
    bool begin_line();
    char* line_start() { return m_buffer.data() + m_used; }
    void end_line(char* end);
    void put_text(std::string_view text);

    static constexpr std::size_t BUFFER_BYTES = 1 << 16;

    std::unique_ptr<OutputFile> m_file;
    std::uint64_t m_limit_lines;
    std::uint64_t m_event_lines = 0;
    bool m_ended = false;
    std::size_t m_used = 0;
    std::array<char, BUFFER_BYTES> m_buffer{};
};
