// Windows-1252, the 8-bit code page of names stored in archives. It is fixed on every
// system so that an archive reads the same wherever it is opened.
#include "ZLIBArchive.h"

#include <algorithm>

namespace zlb {

namespace {

// 0x80-0x9F; the five unassigned bytes map to the C1 controls of the same value.
constexpr char16_t kHighControls[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t AnsiToChar(uint8_t byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

uint8_t CharToAnsi(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == c) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

} // namespace

std::u16string FromAnsi(const TShortString& text) {
    std::u16string out;
    out.reserve(text.Length);
    for (int i = 0; i < text.Length; ++i)
        out += AnsiToChar(static_cast<uint8_t>(text.Chars[i]));
    return out;
}

void ToAnsi(std::u16string_view text, TShortString& out) {
    // At most 255 characters; a surrogate pair is two characters that each become '?'.
    // The bytes behind the new length are left as they were: they carry no meaning.
    const size_t length = std::min<size_t>(text.size(), 255);
    out.Length = static_cast<uint8_t>(length);
    for (size_t i = 0; i < length; ++i)
        out.Chars[i] = static_cast<char>(CharToAnsi(text[i]));
}

} // namespace zlb
