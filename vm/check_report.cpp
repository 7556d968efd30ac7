/*
 * Flushes each result as it is printed; failures add to one process-wide count, never reset.
 */
#include "vm/check_report.h"

#include <cstdio>

namespace {
int g_failures = 0;
}

void check(bool ok, const std::string& what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

int failed_status() { return g_failures ? 1 : 0; }
