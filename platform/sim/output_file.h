#pragma once
// One output file of the simulated machine (the port log, the waveform trace),
// written through its descriptor: a file, a named pipe or a device.
// - A write that fails (EPIPE from a pipe whose reader left, EFBIG past the
//   file-size limit, ENOSPC, EIO) ends this output, not the program; what
//   failed is kept for the report at exit, as is a failing close().
// - A slow reader of a pipe holds the writer back for as long as it takes;
//   once a termination signal has come, the writer waits at most
//   TERMINATING_WAIT in all, then cuts the output, ending it with the cut note
//   if the pipe still takes that.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/termination.h"

class OutputFile {
public:
    static constexpr std::chrono::milliseconds TERMINATING_WAIT{500};
    using TerminationCheck = bool (*)();

    // Creates or truncates the file. The error says what failed, e.g.
    // "cannot create 'x/y.log': No such file or directory".
    static std::variant<std::unique_ptr<OutputFile>, std::string> open(const std::string& path, std::string cut_note,
                                                                      TerminationCheck terminating = termination_requested);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Hands every byte to the file, or ends the output; false once it has ended.
    bool write(std::string_view bytes);
    // Ends the output; a close() that fails is a failure too.
    void close();
    bool ended() const { return m_fd < 0; }
    // What went wrong, as "writing 'x.log' failed after 4096 bytes: File too large"; empty if nothing did.
    const std::string& failure() const { return m_failure; }

private:
    OutputFile(int fd, std::string path, std::string cut_note, TerminationCheck terminating);
    // Waits until the pipe takes more; false once the wait allowed after a termination signal is over.
    bool wait_for_room();
    void fail(std::string_view error);
    void cut();
    void release();

    int m_fd = -1;
    std::string m_path;
    std::string m_cut_note;
    TerminationCheck m_terminating = termination_requested;
    std::optional<std::chrono::steady_clock::time_point> m_wait_deadline;
    std::uint64_t m_bytes_written = 0;
    char m_last_byte = '\n';
    std::string m_failure;
};

// Checks that every output file (its option and path; an empty path is none) can be
// written before any is opened for real (which truncates it): a bad one then leaves the
// others, and what they held, as they were. Files the check itself created are removed
// again on failure. The error names the option, the file and what failed.
std::optional<std::string> check_output_files(const std::vector<std::pair<const char*, std::string>>& files);
