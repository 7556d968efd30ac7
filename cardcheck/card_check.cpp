/*
 * Runs the loopback check from the first sign of a card to a report, and leaves an answering card
 * at rest. run_card_check passes the analog sampler a conversion callback that also gathers the
 * timings and looks for a termination signal. Such a signal leaves as an exception, which
 * run_card_check_to_rest turns into a signal number after resting the card.
 */
#include "cardcheck/card_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "card/card.h"
#include "channels/channel_table.h"
#include "platform/interrupt_services.h"
#include "platform/pc.h"
#include "platform/termination.h"

namespace {
constexpr std::uint8_t FLOATING = 0xFF;

// No card: every conversion times out and the digital inputs float high whatever is written.
bool card_answers(Card& card) {
    // Zeros are written so that looped-back inputs read 0, not the floating 0xFF. One sign of life
    // is enough: a card without digital wiring still answers through its conversion.
    card.dio_write(0, 0);
    std::uint16_t lower = 0, higher = 0;
    card.dio_read(lower, higher);
    std::uint16_t result = 0;
    card.adc_read(1, result);
    return !(lower == FLOATING && higher == FLOATING && (result & ADC_NO_RESULT));
}

ConversionTimes summarise(std::vector<std::uint64_t> durations_ns, int without_result) {
    ConversionTimes times;
    times.count = static_cast<int>(durations_ns.size());
    times.without_result = without_result;
    if (durations_ns.empty()) return times;
    std::sort(durations_ns.begin(), durations_ns.end());
    times.min_us = static_cast<double>(durations_ns.front()) / 1000.0;
    times.max_us = static_cast<double>(durations_ns.back()) / 1000.0;
    // The upper middle for an even count: of four sorted values, the third.
    times.median_us = static_cast<double>(durations_ns[durations_ns.size() / 2]) / 1000.0;
    return times;
}

void say(const CardCheckSetup& setup, std::string_view what) {
    if (setup.progress) setup.progress(what);
}
}  // namespace

int CardCheckReport::failed_checks() const {
    int failed = 0;
    for (const AnalogResult& channel : analog) failed += channel.passed ? 0 : 1;
    failed += digital.passed ? 0 : 1;
    failed += irq.passed() ? 0 : 1;
    // Counts once, however many conversions gave no result.
    failed += conversions.without_result == 0 ? 0 : 1;
    return failed;
}

void put_card_at_rest(Card& card) {
    // Lives until the function returns, so it spans the interrupt-off and the output writes
    // together.
    const TerminationHold hold;
    card.card_irq_disable();
    ChannelTable channels(RealToCode::truncate, true);
    reset_outputs(channels, card);
}

CardCheckReport run_card_check(Pc& pc, Card& card, const CardCheckSetup& setup) {
    CardCheckReport report;
    report.tolerance_lsb = setup.tolerance_lsb;
    say(setup, "looking for the card");
    report.card_answers = card_answers(card);
    // The other parts of the report keep their defaults, so passed() relies on card_answers here.
    if (!report.card_answers) return report;

    std::vector<std::uint64_t> durations;
    int without_result = 0;
    const auto convert = [&](int channel) {
        const std::uint64_t start = setup.now_ns();
        std::uint16_t result = 0;
        card.adc_read(static_cast<std::int16_t>(channel), result);
        durations.push_back(setup.now_ns() - start);
        if (result & ADC_NO_RESULT) ++without_result;
        // May throw out of the middle of sample_analog, with an output still at a test code; the
        // caller's catch puts it back to rest.
        check_termination();
        // Keeps the 12 result bits, so no valid reading can equal the 0xFFFF marker.
        return static_cast<std::uint16_t>(result & ADC_NO_RESULT ? 0xFFFF : result & 0x0FFF);
    };
    const auto step = [&](int channel) { say(setup, "analog channel " + std::to_string(channel) + " of 8"); };
    report.analog = analyse_analog(sample_analog(card, convert, step), setup.tolerance_lsb);
    say(setup, "digital port");
    report.digital = analyse_digital(sample_digital(card));
    check_termination();
    say(setup, "interrupt lines 2 to 7");
    InterruptServices interrupts(pc);
    report.irq = search_irq_line(pc, card, interrupts);
    report.conversions = summarise(std::move(durations), without_result);
    put_card_at_rest(card);
    return report;
}

CheckOutcome run_card_check_to_rest(Pc& pc, Card& card, const CardCheckSetup& setup) {
    CheckOutcome outcome;
    try {
        // Assigned only when the check returns: after a termination the report holds its defaults,
        // so look at the signal first.
        outcome.report = run_card_check(pc, card, setup);
    } catch (const Terminated& terminated) {
        // No other signal throws while this termination lives: the rest writes all happen.
        put_card_at_rest(card);
        outcome.signal = terminated.signal_number;
    }
    return outcome;
}
