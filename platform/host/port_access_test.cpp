/*
 * Checks the claim search, the lockdown test and the whole acquisition against made-up texts and a
 * fake ioperm, so no real port is requested and no privilege is needed. The fixture starts from a
 * state in which access is granted: no claim, no lockdown, an ioperm that succeeds. Each refusal
 * test then changes a file or the errno and compares the complete message. The fake keeps its
 * state in globals because PortAccessSystem takes a plain function pointer, which can't carry any.
 */
#include "platform/host/port_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

// The first window covers 0x300-0x307, yet counts as free because entries are nested in it; the
// serial range stops at 0x2ff, one port short of the card.
constexpr std::string_view IOPORTS_FREE =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  02f8-02ff : serial\n"
    "0d00-ffff : PCI Bus 0000:00\n";

// The cases probe the edges: a claim on the last port alone (0307) counts, one starting at 0308
// doesn't, and a parent gives way to its child.
TEST(PortAccess, ClaimsOnTheCardsPortsNameTheDriverButNotOurOwnOrABusWindow) {
    struct Case {
        std::string ioports;
        std::optional<std::string> driver;
    };
    const std::string own = "0000-0cf7 : PCI Bus 0000:00\n  0300-0307 : iotest_uio\n";
    const Case cases[] = {
        {std::string(IOPORTS_FREE), std::nullopt},
        {own, std::nullopt},
        {"0000-0cf7 : PCI Bus 0000:00\n  0300-031f : ne2000\n", "ne2000"},
        {"0000-0cf7 : PCI Bus 0000:00\n  0307-0307 : other card\n", "other card"},
        {"0000-0cf7 : PCI Bus 0000:00\n  02f8-02ff : serial\n  0308-030f : next door\n", std::nullopt},
        {"0300-0307 : parent\n  0300-0303 : child\n", "child"},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(other_claim_on_card_ports(c.ioports), c.driver) << c.ioports;
}

TEST(PortAccess, LockdownForbidsPortsInIntegrityAndConfidentialityModes) {
    EXPECT_FALSE(lockdown_forbids_ports("[none] integrity confidentiality\n"));
    EXPECT_TRUE(lockdown_forbids_ports("none [integrity] confidentiality\n"));
    EXPECT_TRUE(lockdown_forbids_ports("none integrity [confidentiality]\n"));
    // An empty text, which is also what an unreadable file gives, counts as no lockdown.
    EXPECT_FALSE(lockdown_forbids_ports(""));
}

// A fake ioperm that fails with a set errno, or grants; remembers what it was asked.
int g_ioperm_errno = 0;
unsigned long g_asked_from = 0, g_asked_count = 0;
// acquire_card_ports passes 1 here, so -1 still in place means the fake was not called.
int g_asked_on = -1;
int fake_ioperm(unsigned long from, unsigned long count, int on) {
    g_asked_from = from, g_asked_count = count, g_asked_on = on;
    return g_ioperm_errno;
}

struct PortAccessWithFiles : ::testing::Test {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("port_access_" + std::to_string(::getpid()));
    PortAccessSystem system;

    void SetUp() override {
        std::filesystem::create_directories(dir);
        system.ioports_path = (dir / "ioports").string();
        system.lockdown_path = (dir / "lockdown").string();
        system.ioperm = &fake_ioperm;
        put("ioports", IOPORTS_FREE);
        put("lockdown", "[none] integrity confidentiality\n");
        // The globals outlive a test, so the errno and the call marker are set back before each
        // one.
        g_ioperm_errno = 0;
        g_asked_on = -1;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The temporary stream truncates the file and closes it at the end of the statement, so the
    // text is complete before the code under test reads it.
    void put(const std::string& name, std::string_view text) { std::ofstream(dir / name) << text; }
};

TEST_F(PortAccessWithFiles, GrantsOnlyTheCardsEightPorts) {
    EXPECT_EQ(acquire_card_ports(system, "build/bin/iotest3"), std::nullopt);
    EXPECT_EQ(g_asked_from, 0x300u);
    EXPECT_EQ(g_asked_count, 8u);
    EXPECT_EQ(g_asked_on, 1);
}

// Each refusal is one line saying which and what to do.
TEST_F(PortAccessWithFiles, EachRefusalIsOneLineSayingWhatToDo) {
    struct Case {
        int error;
        bool locked_down;
        std::string expected;
    };
    // The system's wording in the last two texts comes from strerror, so these comparisons depend
    // on the C library's messages and locale.
    const Case cases[] = {
        {EPERM, false, "--card=ports: port access refused; run as root or give the program CAP_SYS_RAWIO: setcap cap_sys_rawio+ep build/bin/iotest3"},
        {EPERM, true, "--card=ports: the kernel's lockdown (Secure Boot) forbids port access; turn Secure Boot off or boot with lockdown=none"},
        {ENOSYS, false, "--card=ports: port access is not available on this system (ioperm: Function not implemented), for instance in a container or a virtual machine without it"},
        {EINVAL, false, "--card=ports: ioperm(0x300, 8) failed: Invalid argument"},
    };
    for (const Case& c : cases) {
        g_ioperm_errno = c.error;
        // Written anew for each case, so the lockdown of the second doesn't carry over into the
        // third. The ioports file stays free throughout, which lets every case reach the fake
        // ioperm.
        put("lockdown", c.locked_down ? "none [integrity] confidentiality\n" : "[none] integrity confidentiality\n");
        EXPECT_EQ(acquire_card_ports(system, "build/bin/iotest3"), c.expected);
    }
}

TEST_F(PortAccessWithFiles, PortsClaimedByAnotherDriverAreRefusedBeforeAskingForThem) {
    // The fake would grant the ports here, so the refusal can only come from the claim. The range
    // 0300-031f is wider than the card's, and an overlap is enough.
    put("ioports", "0000-0cf7 : PCI Bus 0000:00\n  0300-031f : ne2000\n");
    EXPECT_EQ(acquire_card_ports(system, "iotest3"),
              "--card=ports: ports 0x300-0x307 are claimed by the driver 'ne2000' (see /proc/ioports); unload it first");
    EXPECT_EQ(g_asked_on, -1) << "ioperm not called";
}

}  // namespace
