#pragma once
// cardcheck: the automatic loopback check of the card, on the simulated card
// (default), no card, or the card's real ports. Exit 0 every check passed,
// 1 a check failed, 2 a usage error, 3 no card answers (or its ports cannot be
// reached); after a signal 128 + its number, the card at rest.
#include <string>

inline constexpr int CARDCHECK_PASSED = 0;
inline constexpr int CARDCHECK_FAILED = 1;
inline constexpr int CARDCHECK_USAGE = 2;
inline constexpr int CARDCHECK_NO_CARD = 3;

int cardcheck_main(int argc, char** argv);
std::string cardcheck_usage_text();
