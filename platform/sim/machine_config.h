#pragma once
// What the simulated PC is built with: the options of the outside contract.
#include <cstdint>
#include <string>

#include "platform/sim/card_faults.h"
#include "platform/sim/sim_pc.h"
#include "platform/sim/wiring.h"

enum class CardPresence { sim, absent };

struct MachineConfig {
    CardPresence card = CardPresence::sim;
    Wiring wiring = Wiring::loopback;
    Pace pace = Pace::real_time;
    int irq_line = 3;                       // 2..7, the card's IRQ jumper
    std::string port_log_path;              // empty: no port log
    std::uint64_t port_log_limit = 1'000'000;
    std::string vcd_path;                   // empty: no waveform trace
    double vcd_seconds = 2.0;
    CardFaults faults;                      // --fault, --seed
};
