/*
 * Writes values to a Comedi device's outputs and compares what reads back. Both checks open the
 * device, look for subdevices with eight channels, run their patterns and close it again. A device
 * that does not open ends the check with status 1, while a missing subdevice only skips the
 * patterns. Results go through check(), so the returned status also reflects failures recorded
 * earlier in the process.
 */
#include "vm/comedi_checks.h"

#include "vm/check_report.h"

#include <comedilib.h>
#include <string>
#include <vector>

namespace {

constexpr unsigned DATA_LINES = 8;

// A null return has already been reported, so callers just leave.
comedi_t* open_device(const char* path)
{
    comedi_t* device = comedi_open(path);
    if (!device)
        check(false, std::string("comedi_open ") + path + ": " + comedi_strerror(comedi_errno()));
    return device;
}

// The first subdevice of type with channels channels, or -1 (reported) if there is none.
int find_subdevice(comedi_t* device, int type, const std::string& name, unsigned channels)
{
    // Only the first subdevice of the type is examined; a later one with the right channel count
    // is not tried.
    int subdevice = comedi_find_subdevice_by_type(device, type, 0);
    bool ok = subdevice >= 0 && comedi_get_n_channels(device, static_cast<unsigned>(subdevice)) == static_cast<int>(channels);
    check(ok, name + " subdevice with " + std::to_string(channels) + " channels");
    return ok ? subdevice : -1;
}

bool write_byte(comedi_t* device, unsigned subdevice, unsigned value)
{
    // The call takes a pointer and writes the lines' state back through it, hence the local copy.
    // The mask 0xFF updates all eight lines.
    unsigned bits = value;
    return comedi_dio_bitfield2(device, subdevice, 0xFF, &bits, 0) >= 0;
}

int read_byte(comedi_t* device, unsigned subdevice)
{
    // A write mask of 0 changes no line. The -1 for a failed read matches no pattern, so the
    // caller counts it as wrong.
    unsigned bits = 0;
    return comedi_dio_bitfield2(device, subdevice, 0, &bits, 0) < 0 ? -1 : static_cast<int>(bits & 0xFF);
}

} // namespace

int comedi_dio_readback(const char* path)
{
    comedi_t* device = open_device(path);
    if (!device)
        return 1;
    const int found = find_subdevice(device, COMEDI_SUBD_DIO, "DIO", DATA_LINES);
    if (found >= 0) {
        const auto subdevice = static_cast<unsigned>(found);
        // The config call stands before "&& configured", so the remaining channels are still
        // configured after one fails.
        bool configured = true;
        for (unsigned channel = 0; channel < DATA_LINES; ++channel)
            configured = comedi_dio_config(device, subdevice, channel, COMEDI_OUTPUT) >= 0 && configured;
        check(configured, "the data lines are configured as outputs");
        int wrong = 0;
        for (unsigned pattern = 0; pattern < 256; ++pattern)
            if (!write_byte(device, subdevice, pattern) || read_byte(device, subdevice) != static_cast<int>(pattern))
                ++wrong;
        check(wrong == 0, "all 256 patterns read back (" + std::to_string(wrong) + " wrong)");
        // Leaves the lines low, since the last pattern set them all high.
        write_byte(device, subdevice, 0);
    }
    comedi_close(device);
    return failed_status();
}

namespace {

constexpr unsigned ANALOG_CHANNELS = 8;

// Writes codes[i] to output channel i, then reads every input; true if each read its own code.
bool codes_read_back(comedi_t* device, unsigned output, unsigned input, const std::vector<lsampl_t>& codes)
{
    // All outputs are written before any input is read, so a write that disturbs another channel
    // shows up as a mismatch.
    for (unsigned channel = 0; channel < codes.size(); ++channel)
        if (comedi_data_write(device, output, channel, 0, AREF_GROUND, codes[channel]) < 0)
            return false;
    for (unsigned channel = 0; channel < codes.size(); ++channel) {
        lsampl_t code = 0;
        if (comedi_data_read(device, input, channel, 0, AREF_GROUND, &code) < 0 || code != codes[channel])
            return false;
    }
    return true;
}

} // namespace

int comedi_analog_loopback(const char* path)
{
    comedi_t* device = open_device(path);
    if (!device)
        return 1;
    // Both searches run before the test below, so each missing subdevice gets its own report.
    const int found_input = find_subdevice(device, COMEDI_SUBD_AI, "AI", ANALOG_CHANNELS);
    const int found_output = find_subdevice(device, COMEDI_SUBD_AO, "AO", ANALOG_CHANNELS);
    if (found_input >= 0 && found_output >= 0) {
        const auto input = static_cast<unsigned>(found_input);
        const auto output = static_cast<unsigned>(found_output);
        lsampl_t top = comedi_get_maxdata(device, output, 0);
        std::vector<lsampl_t> distinct;
        // The remainder keeps codes within 0 to top. With top 65535 they are 1, 8192, 16383 up to
        // 57338; with top 4095 they are 1, 0, 4095, 4094 down to 4090.
        for (unsigned channel = 0; channel < ANALOG_CHANNELS; ++channel)
            distinct.push_back((channel * 8191 + 1) % (top + 1));
        check(codes_read_back(device, output, input, std::vector<lsampl_t>(ANALOG_CHANNELS, 0)),
              "code 0 on every output reads back on its input");
        check(codes_read_back(device, output, input, std::vector<lsampl_t>(ANALOG_CHANNELS, top)),
              "code " + std::to_string(top) + " on every output reads back on its input");
        // Equal codes on every channel cannot reveal swapped channels; these can.
        check(codes_read_back(device, output, input, distinct),
              "a different code on each output reads back on its own input");
    }
    comedi_close(device);
    return failed_status();
}
