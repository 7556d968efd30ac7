/*
 * Makes one pass over the subdevices per type, so type decides the bit order before the device's
 * own order does.
 */
#include "platform/comedi/digital_mapping.h"

namespace {
constexpr std::size_t BITS = 16;
}

DigitalMapping map_digital_lines(std::span<const DigitalSubdevice> subdevices) {
    DigitalMapping mapping;
    for (int type : {COMEDI_SUBD_DIO, COMEDI_SUBD_DO, COMEDI_SUBD_DI}) {
        for (const DigitalSubdevice& subdevice : subdevices) {
            if (subdevice.type != type) continue;
            for (unsigned c = 0; c < subdevice.channels; ++c) {
                const DigitalLine line{subdevice.index, c};
                // The digital I/O pass runs first, so its channels take equal positions in both
                // lists; 24 lines fill bits 0 to 15.
                if (type != COMEDI_SUBD_DI && mapping.outputs.size() < BITS) mapping.outputs.push_back(line);
                if (type != COMEDI_SUBD_DO && mapping.inputs.size() < BITS) mapping.inputs.push_back(line);
            }
        }
    }
    return mapping;
}
