// The monitor panel (menu item 5 of iotest3) on --card=comedi against a real
// Comedi device, run in the test VM by make bench: passes per second, and the
// share of each pass spent in the device's calls (comedilib and the driver).
// Prints one line of figures; exits 1 if the device cannot be opened.
// Usage: comedi_panel_bench [SECONDS] [DEVICE]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <variant>

#include "card/card_routines.h"
#include "channels/channel_table.h"
#include "console/console.h"
#include "panel/panel_context.h"
#include "panel/poll_monitor.h"
#include "platform/comedi/comedi_world.h"
#include "platform/comedi/device_card.h"
#include "platform/host/host_pc.h"
#include "programs/program_settings.h"
#include "testing/headless_frontend.h"

namespace {
// One pass draws the bit rows once, so the writes to 0x306 count the passes.
class PassCounter final : public PortTrace {
public:
    void on_out(std::uint64_t, std::uint16_t port, std::uint8_t) override { passes += port == 0x306; }
    void on_in(std::uint64_t, std::uint16_t, std::uint8_t) override {}
    void on_int(std::uint64_t, std::uint8_t) override {}
    void on_iret(std::uint64_t) override {}
    std::uint64_t passes = 0;
};
}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    auto opened = ComediWorld::open(argc > 2 ? argv[2] : "");
    if (auto* error = std::get_if<std::string>(&opened)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return 1;
    }
    ComediWorld& world = *std::get<std::unique_ptr<ComediWorld>>(opened);
    DeviceCard device(world);
    HostPc pc(device, &device, 3);
    HeadlessFrontend keys;
    // The headless front end counts in the PC's time, here host ns since start.
    keys.press(pc_keys::ch('q'), static_cast<std::uint64_t>(seconds * 1e9));
    pc.attach_frontend(keys);
    Console console(pc, IOTEST3.console);
    CardOn<HostPc> card(pc);
    ChannelTable channels(IOTEST3.real_to_code, false);
    channels.fill_constants();
    const PanelContext panel{console, card, channels, IOTEST3.panel};
    PassCounter counter;
    pc.set_port_trace(&counter);

    const auto start = std::chrono::steady_clock::now();
    run_poll_monitor(panel);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ComediWorld::CallCost cost = world.call_cost();
    const double passes = static_cast<double>(counter.passes);
    const double calls = static_cast<double>(cost.calls);
    const double call_ns = static_cast<double>(cost.ns);
    std::printf("comedi panel: %s, %.0f passes in %.2f s = %.0f passes/s; %.1f device calls/pass of %.2f us each, "
                "%.1f us/pass in them = %.1f %% of a pass\n",
                world.path().c_str(), passes, elapsed, passes / elapsed, calls / passes, call_ns / calls / 1e3, call_ns / passes / 1e3,
                100.0 * call_ns / (elapsed * 1e9));
    return 0;
}
