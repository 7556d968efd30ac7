/*
 * Turns a finished CardCheckReport into text for people and for programs. report_rows() is the
 * shared step: it reduces each result to a row of name, verdict, value and limit, and both the
 * table and the JSON document are built from those rows, so they agree on what passed. The JSON
 * then adds the detailed results behind the rows. A report without a card has one failing row and
 * no details.
 */
#include "cardcheck/check_report.h"

#include <algorithm>
#include <cstdio>

#include "channels/channel_table.h"

namespace {
// snprintf cuts the text to the buffer and still ends it, so a very large value comes out
// shortened instead of running past 40 bytes.
std::string fixed(double value, int decimals) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double millivolts(int lsb) { return lsb * VOLTS_PER_STEP * 1000.0; }

// An empty text stands for "no part yet", so the separator goes before each part but the first,
// and the parts themselves must not be empty. An empty list gives an empty string, which the JSON
// helpers turn into "[]".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

// A passing channel shows its largest error in LSB and millivolts; a failing one shows the finding
// in its place, with the same limit beside it.
ReportRow analog_row(const AnalogResult& channel, int tolerance_lsb) {
    ReportRow row{"analog " + std::to_string(channel.channel), channel.passed, "", ""};
    row.limit = "+-" + std::to_string(tolerance_lsb) + " LSB";
    const std::string error = "max error " + std::to_string(channel.max_error_lsb) + " LSB (" + fixed(millivolts(channel.max_error_lsb), 1) + " mV)";
    row.value = channel.passed ? error : channel.finding;
    return row;
}

ReportRow digital_row(const DigitalResult& digital) {
    ReportRow row{"digital 0x306/0x307", digital.passed, "", "16 bits as written"};
    row.value = digital.passed ? std::to_string(digital.patterns) + " patterns read back" : joined(digital.findings, "; ");
    return row;
}

ReportRow irq_row(const IrqSearchResult& irq) {
    ReportRow row{"interrupt", irq.passed(), "", "one of lines 2-7"};
    // This test comes first because an unchecked search has an empty line list too and would read
    // as "none arrives". Its row still counts as passed. Two arrivals, say on 3 and 5, give "IRQ
    // 3, 5" and fail, since passed() wants exactly one.
    if (!irq.checked) {
        row.value = "not checked: no interrupt driver";
    } else if (irq.lines.empty()) {
        row.value = "none arrives";
    } else {
        std::vector<std::string> lines;
        for (int line : irq.lines) lines.push_back(std::to_string(line));
        row.value = "IRQ " + joined(lines, ", ");
    }
    return row;
}

ReportRow conversion_row(const ConversionTimes& times) {
    // Only a missing result fails this row; the times are reported without being held to a limit.
    ReportRow row{"conversion time", times.without_result == 0, "", "a result each"};
    row.value = fixed(times.min_us, 1) + " / " + fixed(times.median_us, 1) + " / " + fixed(times.max_us, 1) + " us min/median/max";
    if (times.without_result > 0) row.value += ", " + std::to_string(times.without_result) + " without result";
    return row;
}

std::string padded(std::string text, std::size_t width) {
    // Longer text is left whole, and the comparison keeps the unsigned subtraction from wrapping
    // round to a huge count.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string json_string(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        // Quotes and backslashes get a backslash in front. Other characters are copied as they
        // are, so the text must not hold control characters.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string json_bits(std::uint16_t bits) {
    std::vector<std::string> numbers;
    for (int n = 0; n < 16; ++n) {
        // Lists the numbers of the set bits in rising order: 0x0805 gives [0, 2, 11].
        if (bits & (1u << n)) numbers.push_back(std::to_string(n));
    }
    return "[" + joined(numbers, ", ") + "]";
}

std::string json_pairs(const std::vector<std::pair<int, int>>& pairs) {
    std::vector<std::string> items;
    for (const auto& [a, b] : pairs) items.push_back("[" + std::to_string(a) + ", " + std::to_string(b) + "]");
    return "[" + joined(items, ", ") + "]";
}

const char* fault_name(AnalogFault fault) {
    // With no default case, a compiler can warn when a new enumerator is not handled here. The
    // names go into the JSON document, so changing one changes what its readers see.
    switch (fault) {
    case AnalogFault::none: return "none";
    case AnalogFault::output_dead: return "output_dead";
    case AnalogFault::input_stuck: return "input_stuck";
    case AnalogFault::crossed: return "crossed";
    case AnalogFault::offset: return "offset";
    case AnalogFault::gain: return "gain";
    case AnalogFault::error: return "error";
    }
    return "none";
}

std::string json_analog(const AnalogResult& c) {
    std::vector<std::string> moved;
    for (int input : c.moves_inputs) moved.push_back(std::to_string(input));
    // stuck_code is a number only for a stuck input or a dead output and null for the other
    // faults, so a reader cannot take a leftover code for a finding. The key is present either
    // way.
    return "    {\"channel\": " + std::to_string(c.channel) + ", \"result\": " + json_string(c.passed ? "pass" : "fail") +
           ", \"fault\": " + json_string(fault_name(c.fault)) + ", \"max_error_lsb\": " + std::to_string(c.max_error_lsb) +
           ", \"max_error_mv\": " + fixed(millivolts(c.max_error_lsb), 1) + ", \"offset_lsb\": " + fixed(c.offset_lsb, 2) +
           ", \"gain\": " + fixed(c.gain, 5) + ", \"stuck_code\": " +
           (c.fault == AnalogFault::input_stuck || c.fault == AnalogFault::output_dead ? std::to_string(c.stuck_code) : "null") +
           ", \"moves_inputs\": [" + joined(moved, ", ") + "], \"finding\": " + json_string(c.finding) + "}";
}

std::string json_row(const ReportRow& row) {
    return "    {\"what\": " + json_string(row.what) + ", \"result\": " + json_string(row.passed ? "pass" : "fail") +
           ", \"value\": " + json_string(row.value) + ", \"limit\": " + json_string(row.limit) + "}";
}
}  // namespace

std::vector<ReportRow> report_rows(const CardCheckReport& report) {
    std::vector<ReportRow> rows;
    // The results of a check that found no card are not looked at; this single row replaces them.
    if (!report.card_answers) return {{"card", false, "no card answers at 0x300-0x307", "a card"}};
    for (const AnalogResult& channel : report.analog) rows.push_back(analog_row(channel, report.tolerance_lsb));
    rows.push_back(digital_row(report.digital));
    rows.push_back(irq_row(report.irq));
    rows.push_back(conversion_row(report.conversions));
    return rows;
}

std::string report_table(const CardCheckReport& report) {
    // The longest name, "digital 0x306/0x307", has 19 characters, so 21 leaves two spaces after
    // it. The value column is at least 40 wide and grows to the longest value plus two.
    constexpr std::size_t WHAT = 21, RESULT = 8;
    const std::vector<ReportRow> rows = report_rows(report);
    std::size_t value_width = 40;
    for (const ReportRow& row : rows) value_width = std::max(value_width, row.value.size() + 2);
    std::string text = padded("Check", WHAT) + padded("Result", RESULT) + padded("Value", value_width) + "Limit\n";
    for (const ReportRow& row : rows) {
        text += padded(row.what, WHAT) + padded(row.passed ? "pass" : "FAIL", RESULT) + padded(row.value, value_width) + row.limit + "\n";
    }
    return text;
}

std::string verdict_line(const CardCheckReport& report) {
    if (!report.card_answers) return "cardcheck: no card answers at 0x300-0x307\n";
    const int failed = report.failed_checks();
    if (failed == 0) return "cardcheck: PASS\n";
    return "cardcheck: FAIL (" + std::to_string(failed) + (failed == 1 ? " check" : " checks") + " failed)\n";
}

std::string report_json(const CardCheckReport& report, std::string_view card, std::string_view version) {
    std::string json = "{\n";
    json += "  \"program\": \"cardcheck\",\n  \"version\": " + json_string(version) + ",\n";
    json += "  \"card\": " + json_string(card) + ",\n";
    // The std::string is needed for the + that follows: two character pointers cannot be added.
    json += "  \"card_answers\": " + std::string(report.card_answers ? "true" : "false") + ",\n";
    json += "  \"tolerance_lsb\": " + std::to_string(report.tolerance_lsb) + ",\n";
    json += "  \"verdict\": " + json_string(!report.card_answers ? "no_card" : report.passed() ? "pass" : "fail") + ",\n";
    // Without a card the count is 1, matching the single failing row that report_rows() returns.
    json += "  \"failed_checks\": " + std::to_string(report.card_answers ? report.failed_checks() : 1) + ",\n";
    std::vector<std::string> rows;
    for (const ReportRow& row : report_rows(report)) rows.push_back(json_row(row));
    // No comma follows the array here. The detail block brings its own leading comma, so the
    // document stays valid JSON when that block is left out.
    json += "  \"checks\": [\n" + joined(rows, ",\n") + "\n  ]";
    if (report.card_answers) {
        std::vector<std::string> channels;
        for (const AnalogResult& channel : report.analog) channels.push_back(json_analog(channel));
        json += ",\n  \"analog\": [\n" + joined(channels, ",\n") + "\n  ],\n";
        const DigitalResult& d = report.digital;
        json += "  \"digital\": {\"result\": " + json_string(d.passed ? "pass" : "fail") + ", \"patterns\": " + std::to_string(d.patterns) +
                ", \"stuck0\": " + json_bits(d.stuck0) + ", \"stuck1\": " + json_bits(d.stuck1) + ", \"shorted\": " + json_pairs(d.shorted) +
                ", \"miswired\": " + json_pairs(d.miswired) + ", \"crossed_bytes\": " + (d.crossed_bytes ? "true" : "false") + "},\n";
        std::vector<std::string> lines;
        for (int line : report.irq.lines) lines.push_back(std::to_string(line));
        json += "  \"interrupt\": {\"result\": " + json_string(report.irq.passed() ? "pass" : "fail") +
                ", \"checked\": " + (report.irq.checked ? "true" : "false") + ", \"lines\": [" + joined(lines, ", ") + "]},\n";
        const ConversionTimes& t = report.conversions;
        // Times have three decimals here against one in the table, so 57.5 appears as 57.500.
        json += "  \"conversions\": {\"count\": " + std::to_string(t.count) + ", \"without_result\": " + std::to_string(t.without_result) +
                ", \"min_us\": " + fixed(t.min_us, 3) + ", \"median_us\": " + fixed(t.median_us, 3) + ", \"max_us\": " + fixed(t.max_us, 3) + "}";
    }
    return json + "\n}\n";
}
