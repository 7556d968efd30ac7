/*
 * Connects the card's analog channels and digital bits to a Comedi device through comedilib. open
 * picks a device, and set_up then only queries it: ranges, calibration and digital lines. The
 * subdevices found are locked before set_up_digital changes a line's direction. After that the put
 * and read methods translate card channels and bits into device channels, and pass every
 * transfer's result to note_call, which keeps the time spent and the first failure. The notice
 * methods turn this collected state into messages, empty when there is nothing to report.
 */
#include "platform/comedi/comedi_world.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sim/card_model.h"

namespace {
constexpr std::string_view PREFIX = "--card=comedi: ";

// /dev/comediN in the order of N (not the subdevice nodes /dev/comediN_subdM).
std::vector<std::string> device_nodes() {
    std::vector<std::pair<unsigned long, std::string>> found;
    if (DIR* dev = ::opendir("/dev")) {
        while (const dirent* entry = ::readdir(dev)) {
            const std::string_view name = entry->d_name;
            // A bare "comedi" must go here: its number would be empty, and all_of accepts an empty
            // range.
            if (!name.starts_with("comedi") || name.size() == 6) continue;
            const std::string_view number = name.substr(6);
            if (!std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            found.emplace_back(std::strtoul(std::string(number).c_str(), nullptr, 10), "/dev/" + std::string(name));
        }
        ::closedir(dev);
    }
    // Sorts by the number first, so comedi2 comes before comedi10, which a sort by name would
    // reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> nodes;
    for (auto& [number, node] : found) nodes.push_back(std::move(node));
    return nodes;
}

std::string open_failure(const std::string& path, int error) {
    std::string line = std::string(PREFIX) + "cannot open '" + path + "': " + std::strerror(error);
    if (error == EACCES) line += " (give the user read and write access to it, e.g. by a udev rule)";
    if (error == ENODEV || error == EINVAL) line += " (no driver attached to it: comedi_config)";
    return line;
}

// Takes the first reference the subdevice offers, in the order ground, common, differential. The
// result goes along with every analog read and write.
unsigned reference_of(int subdevice_flags) {
    if (subdevice_flags & SDF_GROUND) return AREF_GROUND;
    if (subdevice_flags & SDF_COMMON) return AREF_COMMON;
    if (subdevice_flags & SDF_DIFF) return AREF_DIFF;
    return AREF_OTHER;
}

// The card channel's span: code 0 to code 4095.
VoltRange card_span(int channel) { return {CardModel::range_low_volts(channel), CardModel::range_high_volts(channel)}; }

// %g drops trailing zeros: 5.0 becomes "5 V" and 5.12 becomes "5.12 V".
std::string volts_text(double volts) {
    char text[32];
    std::snprintf(text, sizeof text, "%g V", volts);
    return text;
}

// A device's calibration file, when it has one (software-calibrated devices).
struct Calibration {
    // Stays null when there is no path or the file cannot be parsed; mapping_of then does without
    // it.
    comedi_calibration_t* parsed = nullptr;
    explicit Calibration(comedi_t* device) {
        if (char* path = comedi_get_default_calibration_path(device)) {
            parsed = comedi_parse_calibration_file(path);
            // The library allocates the path and leaves freeing it to the caller.
            std::free(path);
        }
    }
    ~Calibration() {
        if (parsed) comedi_cleanup_calibration(parsed);
    }
    // A copy would hold the same pointer, and the second destructor would release it again.
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;
};

// The channel's conversions in one range: the software calibration where the
// subdevice uses one and the device's file has it, else the driver's (hardware
// calibration or none), else the range's plain line.
SampleMapping mapping_of(comedi_t* device, unsigned subdevice, unsigned channel, unsigned range, VoltRange volts,
                         const Calibration& calibration) {
    // The plain line is the starting point and stays in force unless a calibration is found below.
    SampleMapping mapping = linear_mapping(volts, comedi_get_maxdata(device, subdevice, channel));
    comedi_polynomial_t to{};
    comedi_polynomial_t from{};
    const bool soft = comedi_get_subdevice_flags(device, subdevice) & SDF_SOFT_CALIBRATED;
    // Both directions must be found or neither is used, so volts written and volts read follow the
    // same calibration. On a software-calibrated subdevice a missing file or converter leads
    // straight to the plain line, without asking for the hardware converter.
    const bool found =
        soft ? calibration.parsed && comedi_get_softcal_converter(subdevice, channel, range, COMEDI_TO_PHYSICAL, calibration.parsed, &to) == 0 &&
                   comedi_get_softcal_converter(subdevice, channel, range, COMEDI_FROM_PHYSICAL, calibration.parsed, &from) == 0
             : comedi_get_hardcal_converter(device, subdevice, channel, range, COMEDI_TO_PHYSICAL, &to) == 0 &&
                   comedi_get_hardcal_converter(device, subdevice, channel, range, COMEDI_FROM_PHYSICAL, &from) == 0;
    if (found) {
        // Only the conversions are replaced; mapping.range stays as linear_mapping left it, and
        // clamping_notice prints it.
        mapping.to_volts = to;
        mapping.from_volts = from;
    }
    return mapping;
}
}  // namespace

// A given path is tried alone, and its failure is the answer. With an empty path the nodes are
// tried in order: one that does not open or has no analog subdevice is noted and passed over, but
// an error from set_up or lock_subdevices ends the search at that device.
std::variant<std::unique_ptr<ComediWorld>, std::string> ComediWorld::open(std::string_view path) {
    comedi_loglevel(0);  // the library's own messages would land on the program's terminal
    const bool named = !path.empty();
    const std::vector<std::string> nodes = named ? std::vector<std::string>{std::string(path)} : device_nodes();
    if (nodes.empty()) return std::string(PREFIX) + "no Comedi device found (load its driver, e.g. modprobe comedi_test)";
    std::string passed_over;
    for (const std::string& node : nodes) {
        comedi_t* device = comedi_open(node.c_str());
        if (!device) {
            // Saved at once, since building the message below may itself change errno.
            const int error = errno;
            if (named) return open_failure(node, error);
            passed_over += (passed_over.empty() ? "" : "; ") + node + ": " + std::strerror(error);
            continue;
        }
        // From here the world owns the device, so each return or continue below closes it through
        // the destructor.
        std::unique_ptr<ComediWorld> world(new ComediWorld(device, node));
        if (auto error = world->set_up()) return *error;
        if (!world->has_analog()) {
            // A device with digital lines alone is accepted only when it was named; the search
            // insists on an analog subdevice.
            if (named && world->m_digital_outputs.empty() && world->m_digital_inputs.empty()) {
                return std::string(PREFIX) + world->name() + " has no analog subdevice and no digital one";
            }
            if (!named) {
                passed_over += (passed_over.empty() ? "" : "; ") + world->name() + ", no analog subdevice";
                continue;
            }
        }
        // Locking comes before set_up_digital, so a device that another process holds is refused
        // before a line direction is changed on it.
        if (auto error = world->lock_subdevices()) return *error;
        world->set_up_digital();
        return world;
    }
    // Reached only by a search, because a named device has returned from inside the loop by now.
    return std::string(PREFIX) + "no Comedi device with an analog subdevice (" + passed_over + ")";
}

ComediWorld::ComediWorld(comedi_t* device, std::string path) : m_device(device), m_path(std::move(path)) {}

ComediWorld::~ComediWorld() {
    // m_locked lists just the locks that succeeded, so this also undoes a lock_subdevices that
    // stopped halfway. The unlocking needs the device still open.
    for (unsigned subdevice : m_locked) comedi_unlock(m_device, subdevice);
    comedi_close(m_device);
}

std::string ComediWorld::name() const {
    const char* board = comedi_get_board_name(m_device);
    return m_path + " (" + (board ? board : "?") + ")";
}

// Finds what the card uses; configures nothing yet.
std::optional<std::string> ComediWorld::set_up() {
    if (auto error = set_up_analog(m_output, COMEDI_SUBD_AO)) return error;
    if (auto error = set_up_analog(m_input, COMEDI_SUBD_AI)) return error;
    std::vector<DigitalSubdevice> digital;
    const int subdevices = comedi_get_n_subdevices(m_device);
    for (int s = 0; s < subdevices; ++s) {
        const auto index = static_cast<unsigned>(s);
        const int channels = comedi_get_n_channels(m_device, index);
        // A failed query gives a negative count, which is entered as 0 channels instead of
        // wrapping to a huge unsigned number.
        digital.push_back({index, comedi_get_subdevice_type(m_device, index), channels > 0 ? static_cast<unsigned>(channels) : 0u});
    }
    DigitalMapping mapping = map_digital_lines(digital);
    m_digital_outputs = std::move(mapping.outputs);
    m_digital_inputs = std::move(mapping.inputs);
    return std::nullopt;
}

std::optional<std::string> ComediWorld::set_up_analog(Analog& analog, int type) {
    const int subdevice = comedi_find_subdevice_by_type(m_device, type, 0);
    // Lacking such a subdevice is no error: the channel list stays empty, so writes to it are
    // ignored and reads give no value.
    if (subdevice < 0) return std::nullopt;
    const auto s = static_cast<unsigned>(subdevice);
    analog.subdevice = subdevice;
    analog.aref = reference_of(comedi_get_subdevice_flags(m_device, s));
    const Calibration calibration(m_device);
    // Extra device channels are left out, and a device with two connects card channels 1 and 2
    // only. A negative count from a failed query skips the loop.
    const int channels = std::min(comedi_get_n_channels(m_device, s), CHANNELS);
    for (int c = 0; c < channels; ++c) {
        const auto channel = static_cast<unsigned>(c);
        std::vector<VoltRange> ranges;
        const int count = comedi_get_n_ranges(m_device, s, channel);
        for (int r = 0; r < count; ++r) {
            const comedi_range* range = comedi_get_range(m_device, s, channel, static_cast<unsigned>(r));
            // A range that cannot be queried still gets an entry, because the position in this
            // list is the range number later handed to the device.
            ranges.push_back(range ? VoltRange{range->min, range->max} : VoltRange{});
        }
        // Device channels count from 0 and card channels from 1, so device channel 0 is matched
        // with the span of card channel 1.
        const std::optional<std::size_t> chosen = choose_range(ranges, card_span(c + 1));
        if (!chosen) return std::string(PREFIX) + name() + ": subdevice " + std::to_string(subdevice) + " has no range";
        const auto range = static_cast<unsigned>(*chosen);
        analog.channels.push_back({range, mapping_of(m_device, s, channel, range, ranges[*chosen], calibration), false});
    }
    return std::nullopt;
}

std::optional<std::string> ComediWorld::lock_subdevices() {
    std::vector<unsigned> used;
    for (const Analog* analog : {&m_output, &m_input}) {
        if (analog->subdevice >= 0) used.push_back(static_cast<unsigned>(analog->subdevice));
    }
    for (const auto* lines : {&m_digital_outputs, &m_digital_inputs}) {
        for (const DigitalLine& line : *lines) used.push_back(line.subdevice);
    }
    // Many lines can share one subdevice, and each subdevice is to be locked once: sixteen lines
    // on subdevice 2 leave a single entry. unique removes only neighbouring duplicates, hence the
    // sort.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (unsigned subdevice : used) {
        if (comedi_lock(m_device, subdevice) != 0) {
            const int error = comedi_errno();
            if (error == EBUSY) return std::string(PREFIX) + m_path + " is busy (in use by another process)";
            return std::string(PREFIX) + name() + ": cannot lock subdevice " + std::to_string(subdevice) + ": " + comedi_strerror(error);
        }
        // Entered only after the lock succeeded, as the destructor unlocks whatever is listed
        // here.
        m_locked.push_back(subdevice);
    }
    return std::nullopt;
}

// Digital I/O channels that carry output bits become outputs; the others inputs.
void ComediWorld::set_up_digital() {
    // Inputs are set first and outputs last. Some hardware switches direction for a whole group of
    // channels at once; in a mixed group the last call decides, so the output bits keep their
    // direction.
    for (const DigitalLine& line : m_digital_inputs) {
        // Only DIO subdevices have a direction to choose; pure input or output subdevices are left
        // alone.
        if (comedi_get_subdevice_type(m_device, line.subdevice) == COMEDI_SUBD_DIO) {
            comedi_dio_config(m_device, line.subdevice, line.channel, COMEDI_INPUT);
        }
    }
    for (const DigitalLine& line : m_digital_outputs) {
        if (comedi_get_subdevice_type(m_device, line.subdevice) == COMEDI_SUBD_DIO) {
            comedi_dio_config(m_device, line.subdevice, line.channel, COMEDI_OUTPUT);
        }
    }
}

// To be called right after the device call, with the time taken just before it, so that the cost
// covers the call and comedi_errno still belongs to it. A negative result is a failure; failed
// calls count towards the cost too.
void ComediWorld::note_call(std::uint64_t start_ns, int result, const char* what) {
    ++m_cost.calls;
    m_cost.ns += m_clock.now_ns() - start_ns;
    if (result >= 0) return;
    // The old count is compared, so only the first failure leaves its text; later ones just raise
    // the number.
    if (m_failed_calls++ == 0) m_first_failure = std::string(what) + ": " + comedi_strerror(comedi_errno());
}

std::string ComediWorld::call_failures() const {
    if (m_failed_calls == 0) return {};
    return std::string(PREFIX) + std::to_string(m_failed_calls) + (m_failed_calls == 1 ? " call" : " calls") + " to " + m_path +
           " failed (the first: " + m_first_failure + ")";
}

void ComediWorld::put_analog_output(int channel, double volts) {
    // Card channels run from 1. One that the device does not have is ignored without a call or a
    // failure being counted.
    if (channel < 1 || static_cast<std::size_t>(channel) > m_output.channels.size()) return;
    AnalogChannel& out = m_output.channels[static_cast<std::size_t>(channel - 1)];
    const OutputSample sample = volts_to_sample(out.mapping, volts);
    // Once set, the mark stays: later values that fit do not clear it, and clamping_notice still
    // lists the channel.
    out.clamped = out.clamped || sample.clamped;
    const std::uint64_t start = m_clock.now_ns();
    const int written = comedi_data_write(m_device, static_cast<unsigned>(m_output.subdevice), static_cast<unsigned>(channel - 1), out.range,
                                          m_output.aref, sample.sample);
    note_call(start, written, "comedi_data_write");
}

std::optional<double> ComediWorld::read_analog_input(int channel, std::uint64_t& took_ns) {
    // Set first, so an unconnected channel reports no time. A failed read does report the time it
    // took, though it returns no value.
    took_ns = 0;
    if (channel < 1 || static_cast<std::size_t>(channel) > m_input.channels.size()) return std::nullopt;
    const AnalogChannel& in = m_input.channels[static_cast<std::size_t>(channel - 1)];
    lsampl_t sample = 0;
    const std::uint64_t start = m_clock.now_ns();
    const int read = comedi_data_read(m_device, static_cast<unsigned>(m_input.subdevice), static_cast<unsigned>(channel - 1), in.range,
                                      m_input.aref, &sample);
    // Taken before note_call, which reads the clock again for its own sum.
    took_ns = m_clock.now_ns() - start;
    note_call(start, read, "comedi_data_read");
    if (read < 0) return std::nullopt;
    return sample_to_volts(in.mapping, sample);
}

namespace {
// The bits of one subdevice's block of 32 channels, for one dio_bitfield2 call.
struct BitBlock {
    // base is the block's first channel, a multiple of 32; mask and bits count from it, so bit 0
    // is channel base.
    unsigned subdevice = 0;
    unsigned base = 0;
    unsigned mask = 0;
    unsigned bits = 0;
};

// Finds the block or adds an empty one. Channel 37 has base 37 / 32 * 32 = 32 and is bit 5 there.
// Adding a block may move the vector's contents, so a returned reference is good only until the
// next call that adds one.
BitBlock& block_of(std::vector<BitBlock>& blocks, unsigned subdevice, unsigned channel) {
    const unsigned base = channel / 32 * 32;
    for (BitBlock& block : blocks) {
        if (block.subdevice == subdevice && block.base == base) return block;
    }
    return blocks.emplace_back(BitBlock{subdevice, base, 0, 0});
}
}  // namespace

void ComediWorld::put_digital_output(std::uint16_t bits, std::uint16_t mask) {
    std::vector<BitBlock> blocks;
    for (std::size_t i = 0; i < m_digital_outputs.size(); ++i) {
        if (!(mask >> i & 1u)) continue;
        const DigitalLine& line = m_digital_outputs[i];
        BitBlock& block = block_of(blocks, line.subdevice, line.channel);
        const unsigned bit = 1u << (line.channel - block.base);
        block.mask |= bit;
        if (bits >> i & 1u) block.bits |= bit;
    }
    for (BitBlock& block : blocks) {
        // Read in its own statement, because C++ does not fix the order in which the arguments of
        // note_call are evaluated.
        const std::uint64_t start = m_clock.now_ns();
        note_call(start, comedi_dio_bitfield2(m_device, block.subdevice, block.mask, &block.bits, block.base), "comedi_dio_bitfield2");
    }
}

// One call per subdevice block that holds a wanted bit.
std::uint16_t ComediWorld::read_digital_input(std::uint16_t wanted) {
    std::vector<BitBlock> blocks;
    for (std::size_t i = 0; i < m_digital_inputs.size(); ++i) {
        // Called just to enter the block; the reference is not needed yet.
        if (wanted >> i & 1u) block_of(blocks, m_digital_inputs[i].subdevice, m_digital_inputs[i].channel);
    }
    for (BitBlock& block : blocks) {
        const std::uint64_t start = m_clock.now_ns();
        // A mask of 0 changes no output; the call only fills block.bits with the states of the
        // block's channels.
        const int read = comedi_dio_bitfield2(m_device, block.subdevice, 0, &block.bits, block.base);
        note_call(start, read, "comedi_dio_bitfield2");
        // After a failed call the block's lines read as 0, so no half-filled value gets through.
        if (read < 0) block.bits = 0;
    }
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < m_digital_inputs.size(); ++i) {
        if (!(wanted >> i & 1u)) continue;
        const DigitalLine& line = m_digital_inputs[i];
        // The same test on wanted entered this block above, so it is found here with its bits and
        // nothing is added. Wanted bits without a mapped line stay 0.
        const BitBlock& block = block_of(blocks, line.subdevice, line.channel);
        if (block.bits >> (line.channel - block.base) & 1u) value = static_cast<std::uint16_t>(value | 1u << i);
    }
    return value;
}

std::string ComediWorld::connection_notice() const {
    const std::size_t counts[] = {m_output.channels.size(), m_input.channels.size(), m_digital_outputs.size(), m_digital_inputs.size()};
    // Silent when the device covers the whole card; one missing channel or bit is enough for the
    // full list of counts.
    if (counts[0] == CHANNELS && counts[1] == CHANNELS && counts[2] == DIGITAL_BITS && counts[3] == DIGITAL_BITS) return {};
    return std::string(PREFIX) + name() + ": connected analog outputs " + std::to_string(counts[0]) + " of 8, analog inputs " +
           std::to_string(counts[1]) + " of 8, digital outputs " + std::to_string(counts[2]) + " of 16, digital inputs " +
           std::to_string(counts[3]) + " of 16";
}

std::string ComediWorld::clamping_notice() const {
    std::string list;
    for (std::size_t i = 0; i < m_output.channels.size(); ++i) {
        const AnalogChannel& out = m_output.channels[i];
        if (!out.clamped) continue;
        // Outputs are numbered from 1 as on the card; an entry reads like "analog output 2 (-5 V
        // to 5 V)".
        list += (list.empty() ? "" : ", ") + std::string("analog output ") + std::to_string(i + 1) + " (" + volts_text(out.mapping.range.min) +
                " to " + volts_text(out.mapping.range.max) + ")";
    }
    return list.empty() ? list : std::string(PREFIX) + "clamped to the device's range: " + list;
}
