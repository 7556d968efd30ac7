#pragma once
// The check's report: a table (one row per check: what, result, value,
// limit), the verdict line, and the same as a JSON document.
#include <string>
#include <string_view>
#include <vector>

#include "cardcheck/card_check.h"

struct ReportRow {
    std::string what;
    bool passed = true;
    std::string value;
    std::string limit;
};

std::vector<ReportRow> report_rows(const CardCheckReport& report);
std::string report_table(const CardCheckReport& report);
std::string verdict_line(const CardCheckReport& report);
// card: how the card was reached (sim, absent, ports).
std::string report_json(const CardCheckReport& report, std::string_view card, std::string_view version);
