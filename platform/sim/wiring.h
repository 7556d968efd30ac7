#pragma once
// How the simulated card's inputs are wired (--wiring).
enum class Wiring {
    loopback,  // analog output i to analog input i, each digital output port to the same input port
    open,      // nothing wired: inputs read their floating levels
};
