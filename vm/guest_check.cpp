// The checks run inside the test VM, as root, on the guest's real ports and the card's
// interrupt device. Usage:
//   guest_check ports-absent          the card's eight ports read 0xFF (no card)
//   guest_check irq /dev/uioN         interrupts raised by an NE2000 at 0x300 arrive on uioN
//   guest_check rawio                 ioperm is refused without CAP_SYS_RAWIO
//   guest_check comedi-dio DEVICE     the Comedi device's data lines read back (the parallel port)
//   guest_check comedi-loopback DEVICE  its analog inputs read its outputs' codes (comedi_test)
//   guest_check unprivileged PROG...  runs PROG as uid 1000 without capabilities
//   guest_check exit STATUS           ends the VM through isa-debug-exit with STATUS
// Each failed check prints a line "FAIL: ..."; the status is 1 if any failed.
#include "vm/check_report.h"
#include "vm/comedi_checks.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/io.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr unsigned CARD_BASE = 0x300;
constexpr unsigned CARD_PORTS = 8;
constexpr unsigned DEBUG_EXIT_PORT = 0x501;
constexpr uid_t UNPRIVILEGED_UID = 1000;

bool open_ports(unsigned first, unsigned count)
{
    if (ioperm(first, count, 1) == 0)
        return true;
    check(false, "ioperm of port " + std::to_string(first) + ": " + std::strerror(errno));
    return false;
}

int ports_absent()
{
    if (!open_ports(CARD_BASE, CARD_PORTS))
        return 1;
    for (unsigned port = CARD_BASE; port < CARD_BASE + CARD_PORTS; ++port) {
        char what[64];
        unsigned value = inb(static_cast<uint16_t>(port));
        std::snprintf(what, sizeof what, "port 0x%x reads 0x%02x, 0xff with no card", port, value);
        check(value == 0xFF, what);
    }
    return failed_status();
}

// An NE2000 (QEMU's ne2k_isa at the card's base) raises its line on demand: a remote
// read of zero bytes completes at once and sets the remote-DMA-complete status, the
// only one unmasked; acknowledging that status lowers the line again.
namespace ne2k {
constexpr uint16_t COMMAND = CARD_BASE + 0x0, STATUS = CARD_BASE + 0x7, COUNT_LOW = CARD_BASE + 0xA,
                   COUNT_HIGH = CARD_BASE + 0xB, MASK = CARD_BASE + 0xF;
constexpr uint8_t REMOTE_DMA_COMPLETE = 0x40;

void reset()
{
    outb(0x22, COMMAND); // page 0, start, no DMA
    outb(0xFF, STATUS);  // clear every status
    outb(REMOTE_DMA_COMPLETE, MASK);
}

void raise()
{
    outb(0, COUNT_LOW);
    outb(0, COUNT_HIGH);
    outb(0x0A, COMMAND); // remote read, start
}

void acknowledge() { outb(REMOTE_DMA_COMPLETE, STATUS); }
} // namespace ne2k

// The interrupt count from the device once an interrupt is pending, or none after timeout_ms.
std::optional<uint32_t> wait_event(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1)
        return std::nullopt;
    uint32_t count = 0;
    if (read(fd, &count, sizeof count) != sizeof count)
        return std::nullopt;
    return count;
}

void set_enabled(int fd, uint32_t on, const std::string& what)
{
    check(write(fd, &on, sizeof on) == sizeof on, what);
}

void expect_event(int fd, uint32_t count, const std::string& what)
{
    auto got = wait_event(fd, 2000);
    check(got == count, what + " (count " + (got ? std::to_string(*got) : "none") + ", expected " +
                            std::to_string(count) + ")");
}

void expect_none(int fd, const std::string& what) { check(!wait_event(fd, 200), what); }

// A read blocked on the device wakes up when another process raises the interrupt.
void blocked_read_wakes(int fd)
{
    pid_t raiser = fork();
    if (raiser == 0) {
        usleep(100000);
        ne2k::raise();
        _exit(0);
    }
    alarm(5);
    uint32_t count = 0;
    ssize_t n = read(fd, &count, sizeof count);
    alarm(0);
    waitpid(raiser, nullptr, 0);
    check(n == sizeof count && count == 1, "a blocked read returns count 1 for the first interrupt");
}

// Raise, wait, acknowledge and re-enable many times: every interrupt counted once. The
// delivery time is printed (a VM's figure, no limit).
void many_rounds(int fd, uint32_t count)
{
    constexpr int ROUNDS = 200;
    bool each_once = true;
    double total_us = 0, worst_us = 0;
    for (int i = 0; i < ROUNDS; ++i) {
        auto start = std::chrono::steady_clock::now();
        ne2k::raise();
        auto got = wait_event(fd, 2000);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        total_us += us;
        worst_us = us > worst_us ? us : worst_us;
        each_once = each_once && got == ++count;
        ne2k::acknowledge();
        uint32_t on = 1;
        each_once = each_once && write(fd, &on, sizeof on) == sizeof on;
    }
    check(each_once, std::to_string(ROUNDS) + " interrupts in a row, each counted once");
    std::printf("delivery: mean %.0f us, worst %.0f us over %d\n", total_us / ROUNDS, worst_us, ROUNDS);
}

int irq(const char* device)
{
    int fd = open(device, O_RDWR);
    if (fd < 0) {
        check(false, std::string("open ") + device + ": " + std::strerror(errno));
        return 1;
    }
    if (!open_ports(CARD_BASE, 0x20))
        return 1;
    ne2k::reset();
    expect_none(fd, "no interrupt before one is raised");
    blocked_read_wakes(fd);

    ne2k::acknowledge();
    ne2k::raise();
    expect_none(fd, "the handler masked the line: no interrupt until it is enabled");
    ne2k::acknowledge();
    set_enabled(fd, 1, "write 1 enables");
    expect_event(fd, 2, "the interrupt raised while masked arrives once enabled");

    set_enabled(fd, 1, "write 1 enables");
    set_enabled(fd, 1, "write 1 again while enabled");
    ne2k::acknowledge();
    ne2k::raise();
    expect_event(fd, 3, "an interrupt arrives after a repeated enable");
    ne2k::acknowledge();

    set_enabled(fd, 1, "write 1 enables");
    set_enabled(fd, 0, "write 0 disables");
    set_enabled(fd, 0, "write 0 again while disabled");
    ne2k::raise();
    expect_none(fd, "no interrupt while disabled by write 0");
    ne2k::acknowledge();
    set_enabled(fd, 1, "write 1 enables");
    expect_event(fd, 4, "the interrupt raised while disabled arrives once enabled");

    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    uint32_t count = 0;
    errno = 0;
    check(read(fd, &count, sizeof count) < 0 && errno == EAGAIN, "a non-blocking read with none pending: EAGAIN");
    fcntl(fd, F_SETFL, flags);

    set_enabled(fd, 1, "write 1 enables");
    many_rounds(fd, 4);
    close(fd);
    return failed_status();
}

// Clears every capability of the calling process (its uid stays as it is).
bool drop_capabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, data) == 0;
}

bool become_unprivileged() { return setgid(UNPRIVILEGED_UID) == 0 && setuid(UNPRIVILEGED_UID) == 0; }

// ioperm's errno in a child that first drops its privilege with drop().
int ioperm_errno_after(bool (*drop)())
{
    pid_t child = fork();
    if (child == 0) {
        if (!drop())
            _exit(255);
        _exit(ioperm(CARD_BASE, CARD_PORTS, 1) == 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int rawio()
{
    struct Case {
        const char* who;
        bool (*drop)();
        int expected_errno;
    };
    const Case cases[] = {
        {"root", [] { return true; }, 0},
        {"uid 1000", become_unprivileged, EPERM},
        {"root without capabilities", drop_capabilities, EPERM},
    };
    for (const Case& c : cases) {
        int got = ioperm_errno_after(c.drop);
        check(got == c.expected_errno, std::string("ioperm as ") + c.who + ": " +
                                           (got == 0 ? "granted" : got > 0 ? std::strerror(got) : "child died"));
    }
    return failed_status();
}

int unprivileged(char** argv)
{
    if (!become_unprivileged()) {
        std::perror("setuid");
        return 126;
    }
    execv(argv[0], argv);
    std::perror(argv[0]);
    return 127;
}

int debug_exit(const char* status)
{
    if (ioperm(DEBUG_EXIT_PORT, 1, 1) != 0) {
        std::perror("ioperm");
        return 1;
    }
    outb(static_cast<uint8_t>(std::atoi(status)), DEBUG_EXIT_PORT);
    return 1; // QEMU ends at the write; still here means there is no exit device
}

} // namespace

int main(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "ports-absent" && argc == 2)
        return ports_absent();
    if (command == "irq" && argc == 3)
        return irq(argv[2]);
    if (command == "rawio" && argc == 2)
        return rawio();
    if (command == "comedi-dio" && argc == 3)
        return comedi_dio_readback(argv[2]);
    if (command == "comedi-loopback" && argc == 3)
        return comedi_analog_loopback(argv[2]);
    if (command == "unprivileged" && argc > 2)
        return unprivileged(argv + 2);
    if (command == "exit" && argc == 3)
        return debug_exit(argv[2]);
    std::fprintf(stderr, "usage: guest_check ports-absent | irq DEVICE | rawio | comedi-dio DEVICE | comedi-loopback DEVICE | "
                         "unprivileged PROG... | exit STATUS\n");
    return 2;
}
