#include "platform/comedi/digital_mapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<DigitalLine> lines(unsigned subdevice, unsigned first, unsigned count) {
    std::vector<DigitalLine> result;
    for (unsigned c = first; c < first + count; ++c) result.push_back({subdevice, c});
    return result;
}

std::vector<DigitalLine> joined(std::vector<DigitalLine> a, const std::vector<DigitalLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DigitalMapping, DigitalIoFirstThenTheOneWaySubdevicesUpToSixteenBits) {
    const struct {
        const char* device;
        std::vector<DigitalSubdevice> subdevices;
        std::vector<DigitalLine> outputs;
        std::vector<DigitalLine> inputs;
    } cases[] = {
        // comedi_parport: data DIO 8, status DI 5, control DO 4, interrupt DI 1.
        {"parport",
         {{0, COMEDI_SUBD_DIO, 8}, {1, COMEDI_SUBD_DI, 5}, {2, COMEDI_SUBD_DO, 4}, {3, COMEDI_SUBD_DI, 1}},
         joined(lines(0, 0, 8), lines(2, 0, 4)),
         joined(joined(lines(0, 0, 8), lines(1, 0, 5)), lines(3, 0, 1))},
        // Separate 32-bit ports (a DO before a DI): 16 each, the rest left over.
        {"DO 32, DI 32", {{0, COMEDI_SUBD_DO, 32}, {1, COMEDI_SUBD_DI, 32}}, lines(0, 0, 16), lines(1, 0, 16)},
        // An 8255 (24 DIO lines): the first 16 carry the outputs and read back.
        {"8255", {{2, COMEDI_SUBD_DIO, 24}}, lines(2, 0, 16), lines(2, 0, 16)},
        // Analog and counter subdevices carry no bits.
        {"analog only", {{0, COMEDI_SUBD_AI, 8}, {1, COMEDI_SUBD_AO, 8}, {2, COMEDI_SUBD_COUNTER, 3}}, {}, {}},
    };
    for (const auto& c : cases) {
        const DigitalMapping mapping = map_digital_lines(c.subdevices);
        EXPECT_EQ(mapping.outputs, c.outputs) << c.device;
        EXPECT_EQ(mapping.inputs, c.inputs) << c.device;
    }
}
}  // namespace
