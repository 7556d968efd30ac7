#include "platform/sim/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {
// A wait is looked at again this often, so a signal that came just before it began counts soon.
constexpr std::chrono::milliseconds WAIT_SLICE{50};
}  // namespace

std::variant<std::unique_ptr<OutputFile>, std::string> OutputFile::open(const std::string& path, std::string cut_note,
                                                                       TerminationCheck terminating) {
    // A named pipe's open waits for its reader; the writes then never block, they wait in poll().
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot create '" + path + "': " + std::strerror(errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path, std::move(cut_note), terminating));
}

OutputFile::OutputFile(int fd, std::string path, std::string cut_note, TerminationCheck terminating)
    : m_fd(fd), m_path(std::move(path)), m_cut_note(std::move(cut_note)), m_terminating(terminating) {}

OutputFile::~OutputFile() { close(); }

bool OutputFile::write(std::string_view bytes) {
    while (!bytes.empty() && m_fd >= 0) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written > 0) {
            const auto count = static_cast<std::size_t>(written);
            m_bytes_written += count;
            m_last_byte = bytes[count - 1];
            bytes.remove_prefix(count);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for_room()) cut();
        } else {
            fail(written < 0 ? std::strerror(errno) : "no byte was taken");
        }
    }
    return m_fd >= 0;
}

bool OutputFile::wait_for_room() {
    for (;;) {
        auto slice = WAIT_SLICE;
        if (m_terminating && m_terminating()) {
            const auto now = std::chrono::steady_clock::now();
            if (!m_wait_deadline) m_wait_deadline = now + TERMINATING_WAIT;
            if (now >= *m_wait_deadline) return false;
            slice = std::min(slice, std::chrono::ceil<std::chrono::milliseconds>(*m_wait_deadline - now));
        }
        pollfd pipe_end{m_fd, POLLOUT, 0};
        // Room, or an error that the next write names; a signal only makes the wait look again.
        if (::poll(&pipe_end, 1, static_cast<int>(slice.count())) > 0) return true;
    }
}

void OutputFile::fail(std::string_view error) {
    m_failure = "writing '" + m_path + "' failed after " + std::to_string(m_bytes_written) + " bytes: " + std::string(error);
    release();
}

void OutputFile::cut() {
    m_failure = "'" + m_path + "' cut after " + std::to_string(m_bytes_written) + " bytes: its reader took no more within " +
                std::to_string(TERMINATING_WAIT.count()) + " ms of the termination signal";
    // One try, no wait: a pipe takes a note this short whole or not at all.
    const std::string note = (m_last_byte == '\n' ? "" : "\n") + m_cut_note;
    [[maybe_unused]] const ssize_t taken = ::write(m_fd, note.data(), note.size());
    release();
}

void OutputFile::close() {
    if (m_fd < 0) return;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) m_failure = "closing '" + m_path + "' failed: " + std::strerror(errno);
}

void OutputFile::release() {
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

std::optional<std::string> check_output_files(const std::vector<std::pair<const char*, std::string>>& files) {
    std::vector<std::string> created;
    for (const auto& [option, path] : files) {
        if (path.empty()) continue;
        struct stat status {};
        // A named pipe may have no reader yet; opening it is the real open's business.
        if (::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) continue;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created.push_back(path);
        } else if (errno == EEXIST) {
            fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            const std::string error = std::string(option) + ": cannot create '" + path + "': " + std::strerror(errno);
            for (const std::string& made : created) ::unlink(made.c_str());
            return error;
        }
        ::close(fd);
    }
    return std::nullopt;
}

