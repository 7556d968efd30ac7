#pragma once
// Which of a Comedi device's digital channels carry the card's 16 output and
// 16 input bits: the output bits are, in order, the channels of the digital
// I/O subdevices and then of the digital output subdevices; the input bits
// those of the digital I/O subdevices (read back) and then of the digital
// input subdevices. A digital I/O channel that carries an output bit is set to
// output, so it reads back as the same input bit.
#include <comedilib.h>

#include <span>
#include <vector>

struct DigitalSubdevice {
    unsigned index = 0;
    int type = COMEDI_SUBD_UNUSED;  // COMEDI_SUBD_DIO, _DO or _DI; others are passed over
    unsigned channels = 0;
};

struct DigitalLine {
    unsigned subdevice = 0;
    unsigned channel = 0;
    bool operator==(const DigitalLine&) const = default;
};

struct DigitalMapping {
    std::vector<DigitalLine> outputs;  // bit i: element i, at most 16
    std::vector<DigitalLine> inputs;
};

DigitalMapping map_digital_lines(std::span<const DigitalSubdevice> subdevices);
