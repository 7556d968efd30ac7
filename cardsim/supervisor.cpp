/*
 * Starts a program under ptrace and emulates its port access on the card bus. start forks the
 * child, waits for its first stop, sets the trace options and resumes it; run then loops over the
 * stops of all tracees. Seccomp stops go to on_port_permission, which answers the call in the
 * registers, and SIGSEGV stops go to on_port_fault, which decodes the instruction and moves its
 * data through transfer. The tracee stays stopped while its registers are changed, and run resumes
 * it afterwards, with a signal only if the stop was not answered here.
 */
#include "cardsim/supervisor.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unordered_set>

#include "cardsim/port_instruction.h"

namespace {

constexpr std::uint64_t DIRECTION_FLAG = 1u << 10;
constexpr std::uint64_t PAGE_BYTES = 4096;
constexpr int PORT_COUNT = 0x10000;

void write_line(const std::string& line) {
    const std::string text = "cardsim: " + line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

// ioperm and iopl go to the tracer; every other call, and other architectures' calls, pass.
bool install_port_permission_filter() {
    // The two jump numbers count the instructions skipped on a match and on a mismatch. ioperm
    // skips 2 and iopl skips 1, both landing on the final TRACE. The architecture is tested first
    // because call numbers differ between architectures.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ioperm, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_iopl, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged process may install a filter only after setting NO_NEW_PRIVS, which survives
    // exec and makes set-user-ID bits ineffective.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Only this thread on that CPU.
void pin_to(int cpu) {
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

[[noreturn]] void run_child(const std::vector<std::string>& command, const Supervisor::Hooks& hooks, int cpu) {
    ::signal(SIGPIPE, SIG_DFL);
    pin_to(cpu);
    // A line returned here is only printed; the program is started all the same.
    if (hooks.prepare_child) {
        if (auto line = hooks.prepare_child()) write_line(*line);
    }
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The stop gives start() time to set PTRACE_O_TRACESECCOMP. The filter must come after it:
    // without that option, a call answered with SECCOMP_RET_TRACE fails with ENOSYS.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0) {
        write_line(std::string("cannot trace '") + command[0] + "': " + std::strerror(errno));
        ::_exit(2);
    }
    if (!install_port_permission_filter()) {
        write_line(std::string("cannot filter the system calls of '") + command[0] + "': " + std::strerror(errno));
        ::_exit(2);
    }
    ::execvp(argv[0], argv.data());
    // Saved first, since building the message may change errno. 127 is the shell's status for a
    // command not found.
    const int error = errno;
    write_line("cannot start '" + command[0] + "': " + std::strerror(error));
    ::_exit(error == ENOENT ? 127 : 2);
}

// Reads or writes the tracee's memory; false if not all of it is there.
bool read_memory(int pid, std::uint64_t address, void* data, std::size_t size) {
    iovec local{data, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}
bool write_memory(int pid, std::uint64_t address, const void* data, std::size_t size) {
    iovec local{const_cast<void*>(data), size};
    iovec remote{reinterpret_cast<void*>(address), size};
    return ::process_vm_writev(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The bytes at the instruction pointer, as many of MAX_PORT_INSTRUCTION_BYTES as are mapped.
std::size_t read_code(int pid, std::uint64_t rip, std::uint8_t* code) {
    // The read is split at the page end because process_vm_readv can stop short only between
    // remote pieces. With rip 6 bytes before the page end, the pieces are 6 and 9 bytes; if the
    // next page is unmapped, the first 6 still arrive.
    const std::uint64_t to_page_end = PAGE_BYTES - (rip % PAGE_BYTES);
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(to_page_end, MAX_PORT_INSTRUCTION_BYTES));
    iovec local{code, MAX_PORT_INSTRUCTION_BYTES};
    iovec remote[2] = {{reinterpret_cast<void*>(rip), first},
                       {reinterpret_cast<void*>(rip + first), MAX_PORT_INSTRUCTION_BYTES - first}};
    const ssize_t got = ::process_vm_readv(pid, &local, 1, remote, first < MAX_PORT_INSTRUCTION_BYTES ? 2 : 1, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// A fault of the instruction itself (no permission for the port), not a SIGSEGV sent by someone.
bool raised_by_instruction(int pid) {
    siginfo_t info{};
    // A port access without permission raises a general protection fault, which Linux reports as
    // SI_KERNEL. Unmapped addresses carry SEGV_MAPERR and kill() carries SI_USER.
    return ::ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) == 0 && info.si_code == SI_KERNEL;
}

// The narrow forms keep the rest of rax: 0x1122334455667788 with the 2-byte value 0xABCD becomes
// 0x112233445566ABCD.
std::uint64_t merged(std::uint64_t rax, std::uint64_t value, int width) {
    if (width == 4) return value;  // a 32-bit result clears the upper half
    const std::uint64_t mask = width == 2 ? 0xFFFF : 0xFF;
    return (rax & ~mask) | value;
}

int exit_status(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Supervisor::Supervisor(CardBus& bus, HostClock& clock, Hooks hooks) : m_bus(bus), m_clock(clock), m_hooks(std::move(hooks)) {}

bool Supervisor::start(const std::vector<std::string>& command) {
    // The program's first thread shares a CPU with the tracer: a trapped access then
    // wakes no other CPU on the way there and back. Its other threads and processes may run anywhere.
    ::sched_getaffinity(0, sizeof m_affinity, &m_affinity);
    m_cpu = ::sched_getcpu();
    const pid_t pid = ::fork();
    if (pid < 0) {
        m_error = std::string("cannot start '") + command[0] + "': " + std::strerror(errno);
        return false;
    }
    if (pid == 0) run_child(command, m_hooks, m_cpu);
    m_pid = pid;
    int status = 0;
    // A signal to the tracer may interrupt the wait, so it is repeated until the child stops or
    // ends.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFSTOPPED(status)) {
        m_early_status = exit_status(status);  // the child has said why
        return true;
    }
    // EXITKILL ends the tracees with the tracer, since nobody would answer their port faults any
    // more. The fork, vfork and clone options attach new tasks automatically, and TRACEEXEC
    // reports an exec as an event that run() can tell from an ordinary SIGTRAP.
    const long options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                         PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, options) != 0) {
        m_error = std::string("cannot trace '") + command[0] + "': " + std::strerror(errno);
        ::kill(pid, SIGKILL);
        return false;
    }
    // The clock is started while the child is still stopped, so it precedes the first access that
    // transfer stamps.
    m_clock.start();
    ::ptrace(PTRACE_CONT, pid, nullptr, 0);
    return true;
}

// Must be called on the thread that called start(): ptrace accepts requests only from the thread
// that is the tracer.
int Supervisor::run() {
    if (m_early_status) return *m_early_status;
    pin_to(m_cpu);
    std::unordered_set<int> known{m_pid};
    for (;;) {
        int status = 0;
        // __WALL also covers cloned tasks that do not report their end with SIGCHLD.
        const pid_t pid = ::waitpid(-1, &status, __WALL);
        if (pid < 0) {
            if (errno == EINTR) continue;
            return 2;  // no tracee left, none reported the first process's end
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            known.erase(pid);
            // The first process decides the result; descendants still running are not waited for.
            if (pid == m_pid) return exit_status(status);
            continue;
        }
        if (!WIFSTOPPED(status)) continue;
        const int signal = WSTOPSIG(status);
        const int event = status >> 16;
        // 0 resumes without a signal, as event stops and answered port faults need.
        int deliver = 0;
        // insert runs on each stop that gets here and succeeds only for an id not seen before. The
        // automatic SIGSTOP of a new task is thus swallowed, while a later SIGSTOP is delivered.
        // m_pid is known from the outset because start() consumed its first stop. The new task
        // inherits its creator's CPU mask, so the wider one is restored here.
        if (known.insert(pid).second && signal == SIGSTOP) {
            // a new process's or thread's first stop
            ::sched_setaffinity(pid, sizeof m_affinity, &m_affinity);
        } else if (signal == SIGTRAP && event == PTRACE_EVENT_SECCOMP) {
            on_port_permission(pid);
        } else if (signal == SIGTRAP && event == PTRACE_EVENT_EXEC) {
            // A thread that execs takes the process's pid: the one it had is gone.
            unsigned long former = 0;
            // If the old id stayed in known, a later task reusing it would have its first SIGSTOP
            // delivered as a real one.
            if (::ptrace(PTRACE_GETEVENTMSG, pid, nullptr, &former) == 0 && static_cast<pid_t>(former) != pid) {
                known.erase(static_cast<int>(former));
            }
        } else if (signal == SIGTRAP && event != 0) {
            // fork, vfork, clone: the new one reports its first stop itself
        } else if (!(signal == SIGSEGV && on_port_fault(pid))) {
            deliver = signal;
        }
        ::ptrace(PTRACE_CONT, pid, nullptr, deliver);
    }
}

void Supervisor::on_port_permission(int pid) {
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return;
    long result = 0;
    if (regs.orig_rax == SYS_ioperm) {
        // Subtracting avoids the overflow that first + count could have, and the test before it
        // keeps the difference positive. From port 0xFFF0, up to 16 ports are accepted.
        if (regs.rdi >= PORT_COUNT || regs.rsi > PORT_COUNT - regs.rdi) result = -EINVAL;
    } else if (regs.rdi > 3) {
        result = -EINVAL;  // iopl level
    }
    regs.orig_rax = static_cast<unsigned long long>(-1);  // skip the call itself
    regs.rax = static_cast<unsigned long long>(result);
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
}

std::uint64_t Supervisor::transfer(std::uint16_t port, int width, bool in, std::uint64_t value) {
    // One timestamp serves all bytes of an access.
    const std::uint64_t now = m_clock.now_ns();
    std::uint64_t result = 0;
    for (int i = 0; i < width; ++i) {
        // Low byte first: a 16-bit out of 0x1234 to port 0x300 writes 0x34 to 0x300, then 0x12 to
        // 0x301. The cast wraps a port past 0xFFFF to 0.
        const auto byte_port = static_cast<std::uint16_t>(port + i);
        if (in) {
            result |= static_cast<std::uint64_t>(m_bus.read(byte_port, now)) << (8 * i);
        } else {
            m_bus.write(byte_port, static_cast<std::uint8_t>(value >> (8 * i)), now);
        }
    }
    return result;
}

bool Supervisor::on_port_fault(int pid) {
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) return false;
    std::uint8_t code[MAX_PORT_INSTRUCTION_BYTES] = {};
    const std::size_t size = read_code(pid, regs.rip, code);
    const auto instruction = decode_port_instruction(std::span<const std::uint8_t>(code, size));
    // Decided before the bus is touched, so a SIGSEGV left to the program has no effect on the
    // card or the registers.
    if (!instruction || !raised_by_instruction(pid)) return false;
    const bool in = instruction->direction == PortInstruction::Direction::in;
    const int width = instruction->width;
    const std::uint16_t port = instruction->immediate_port ? *instruction->immediate_port : static_cast<std::uint16_t>(regs.rdx);
    bool complete = true;
    if (!instruction->string) {
        const std::uint64_t value = transfer(port, width, in, regs.rax);
        if (in) regs.rax = merged(regs.rax, value, width);
    } else {
        // A repeat with rcx 0 transfers nothing and is still stepped over.
        std::uint64_t count = instruction->repeat ? regs.rcx : 1;
        // A reference, so each finished element moves rdi or rsi in regs itself. If the second
        // word of a rep outsw with rcx 3 is unreadable, regs ends with rcx 2, rsi moved by one
        // word and rip unchanged.
        unsigned long long& address = in ? regs.rdi : regs.rsi;
        const std::uint64_t step = static_cast<std::uint64_t>(width);
        const bool down = (regs.eflags & DIRECTION_FLAG) != 0;
        for (; count > 0; --count) {
            std::uint32_t element = 0;
            if (in) {
                element = static_cast<std::uint32_t>(transfer(port, width, true, 0));
                complete = write_memory(pid, address, &element, step);
            } else {
                // Memory is read before the bus is written, so an unreadable element never reaches
                // the card.
                complete = read_memory(pid, address, &element, step);
                if (complete) transfer(port, width, false, element);
            }
            if (!complete) break;
            address = down ? address - step : address + step;
            if (instruction->repeat) --regs.rcx;
        }
    }
    // A memory fault leaves the instruction where it is, its progress in the registers, and the signal to the program.
    if (complete) regs.rip += instruction->length;
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
    // Runs after a memory fault too, since earlier elements may already have reached the card.
    if (m_hooks.after_access) m_hooks.after_access();
    return complete;
}
