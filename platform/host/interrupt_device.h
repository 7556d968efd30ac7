#pragma once
// Where the host PC gets the card's interrupt from: a kernel driver's UIO
// device, or a card model in this process. Looked at between port accesses.
class InterruptDevice {
public:
    virtual ~InterruptDevice() = default;
    // Without blocking: true if an interrupt came, which is then taken.
    virtual bool take_event() = 0;
    // Lets the next interrupt in (after the end-of-interrupt of this one).
    virtual void enable() = 0;
};
