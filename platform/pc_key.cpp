#include "platform/pc_key.h"

#include <cctype>
#include <initializer_list>
#include <utility>

namespace pc_keys {

// The scan code of a letter or digit key, as the keyboard sends it with Alt held;
// any other character gives the empty key (0, 0).
PcKey alt(char letter_or_digit) {
    static constexpr char QWERTY_ROW[] = "QWERTYUIOP";  // 0x10..0x19
    static constexpr char HOME_ROW[] = "ASDFGHJKL";     // 0x1E..0x26
    static constexpr char BOTTOM_ROW[] = "ZXCVBNM";     // 0x2C..0x32
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(letter_or_digit)));
    if (c >= '1' && c <= '9') return extended(static_cast<std::uint8_t>(0x78 + (c - '1')));
    if (c == '0') return extended(0x81);
    const auto find = [c](const char* row, std::uint8_t first) -> std::uint8_t {
        for (int k = 0; row[k] != '\0'; ++k) {
            if (row[k] == c) return static_cast<std::uint8_t>(first + k);
        }
        return 0;
    };
    for (const auto& [row, first] : {std::pair{QWERTY_ROW, std::uint8_t{0x10}}, std::pair{HOME_ROW, std::uint8_t{0x1E}},
                                     std::pair{BOTTOM_ROW, std::uint8_t{0x2C}}}) {
        if (const std::uint8_t scan = find(row, first); scan != 0) return extended(scan);
    }
    return PcKey{};
}

}  // namespace pc_keys
