#pragma once
// The guest checks' report: one line per check ("ok: ..." or "FAIL: ..."), and the count of
// the failed ones for the exit status.
#include <string>

void check(bool ok, const std::string& what);

// 1 if any check failed so far, else 0.
int failed_status();
