#pragma once
// One entry of the real-mode interrupt vector table: where the processor goes
// for an interrupt. A far address on the PC; here a handler and its context.

struct InterruptVector {
    using Handler = void (*)(void* context);
    Handler handler = nullptr;
    void* context = nullptr;

    bool operator==(const InterruptVector&) const = default;
};
