// cardsim [OPTION]... -- PROGRAM [ARG]...: PROGRAM against the simulated card.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cardsim/bus_service.h"
#include "cardsim/card_bus.h"
#include "cardsim/cardsim_command.h"
#include "cardsim/host_clock.h"
#include "cardsim/interrupt_device.h"
#include "cardsim/supervisor.h"
#include "cardsim/uio_namespace.h"

namespace {

constexpr int USAGE_ERROR = 2;
// Read inside the signal handler, hence volatile sig_atomic_t. It stays 0 until the program has
// started, and forward_signal sends nothing while it is 0: kill with pid 0 would signal cardsim's
// own process group.
volatile sig_atomic_t g_program_pid = 0;

int fail(const std::string& line) {
    std::fprintf(stderr, "cardsim: %s\n", line.c_str());
    return USAGE_ERROR;
}

// A termination signal sent to cardsim alone goes on to the program; one from
// the terminal has reached the program's process group already.
void forward_signal(int signal, siginfo_t* info, void*) {
    // Ctrl-C at a terminal arrives with SI_KERNEL, while a kill from another process carries a
    // different code and is passed on.
    if (info->si_code == SI_KERNEL || g_program_pid <= 0) return;
    ::kill(g_program_pid, signal);
}

void forward_termination_signals() {
    struct sigaction action {};
    action.sa_sigaction = forward_signal;
    // SA_SIGINFO selects the three-argument handler that supplies si_code. SA_RESTART lets
    // restartable system calls resume after a forwarded signal instead of failing with EINTR.
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = parse_cardsim_command(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed)) return fail(*error);
    const CardsimCommand& command = std::get<CardsimCommand>(parsed);
    // fputs returns a negative number on failure, so the exit status is 1 if the text could not be
    // written and 0 otherwise.
    if (command.options.show_help) return std::fputs(cardsim_usage_text().c_str(), stdout) < 0;
    if (command.options.show_version) return std::fputs(cardsim_version_text().c_str(), stdout) < 0;
    const MachineConfig& config = command.options.machine;

    auto created = CardBus::create(config, command.program[0]);
    if (auto* error = std::get_if<std::string>(&created)) return fail(*error);
    CardBus& bus = *std::get<std::unique_ptr<CardBus>>(created);

    std::unique_ptr<InterruptDevice> device;
    // Failing to open the interrupt device does not end the run. The reason is kept here for
    // prepare_child to report, and it stays empty when the card is absent.
    std::string no_device;
    if (config.card == CardPresence::sim) {
        auto opened = InterruptDevice::open(config.irq_line);
        if (auto* error = std::get_if<std::string>(&opened)) no_device = *error;
        else device = std::move(std::get<std::unique_ptr<InterruptDevice>>(opened));
    }
    if (device) bus.set_irq_listener([&device](bool level) { device->on_line(level); });

    HostClock clock;
    BusService service(bus, clock, device.get());
    Supervisor::Hooks hooks;
    hooks.prepare_child = [&]() -> std::optional<std::string> {
        auto error = device ? show_uio_device(device->slave_path(), device->name()) : std::optional<std::string>(no_device);
        // An empty reason means no device was expected, as with --card=absent, so no message is
        // given.
        if (!error || error->empty()) return std::nullopt;
        return "no interrupt device offered to the program (" + *error + ")";
    };
    hooks.after_access = [&service] { service.after_access(); };
    Supervisor supervisor(bus, clock, hooks);

    forward_termination_signals();
    if (!supervisor.start(command.program)) return fail(supervisor.error());
    g_program_pid = supervisor.program_pid();
    service.start();
    const int status = supervisor.run();
    // The service flushes the port log and moves the clock, so it is stopped before bus.finish
    // closes the outputs.
    service.stop();
    // Output failures are only printed; the exit status remains the one from the supervisor.
    for (const std::string& line : bus.finish(clock.now_ns())) std::fprintf(stderr, "cardsim: %s\n", line.c_str());
    return status;
}
