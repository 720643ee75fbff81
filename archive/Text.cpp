/*
 * Converts the component's UTF-16 text to and from UTF-8, fills one placeholder in a fixed
 * message, and splits caller names into folder and name part. Splitting uses IsPathDelimiter, so
 * '/', '\\' and ':' all end a folder. ToStoredSeparators and FoldKey turn '/' into '\\' so caller
 * names compare with stored keys, and FoldKey also lowers ASCII letters.
 */
#include "Text.h"

namespace zlb {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one forms one code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is consumed.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        // The code point's size picks one to four bytes, each continuation byte carrying six bits.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // U+FFFD stays when the lead byte matches no pattern, such as a stray continuation byte.
        uint32_t c = 0xFFFD;
        size_t extra = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F, extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F, extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07, extra = 3;
        }
        size_t used = 1;
        if (extra > 0) {
            // All continuation bytes must lie inside the text; a lead byte 0xC3 as the last byte
            // gives U+FFFD.
            bool valid = i + extra < text.size();
            for (size_t k = 1; valid && k <= extra; ++k) {
                const auto cont = static_cast<unsigned char>(text[i + k]);
                if ((cont & 0xC0) != 0x80)
                    valid = false;
                else
                    c = (c << 6) | (cont & 0x3F);
            }
            // On failure only the lead byte is consumed, so decoding resumes at the next byte.
            if (valid)
                used = extra + 1;
            else
                c = 0xFFFD;
        }
        i += used;
        // Code points above the 16-bit range go out as a surrogate pair, the reverse of ToUtf8's
        // joining.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

static std::string Fill(const char* message, const char* placeholder, const std::string& value) {
    std::string text(message);
    // Only the first placeholder is replaced, its two characters; without one the message comes
    // back unchanged.
    if (const auto at = text.find(placeholder); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::string FormatMessage(const char* message, std::u16string_view value) { return Fill(message, "%s", ToUtf8(value)); }

std::string FormatMessage(const char* message, int64_t value) { return Fill(message, "%d", std::to_string(value)); }

// Returns the index just past the last delimiter, or 0; for "C:\\a\\b.txt" it is 5, giving folder
// "C:\\a\\" and name "b.txt".
static size_t AfterLastDelimiter(std::u16string_view name) {
    for (size_t i = name.size(); i > 0; --i)
        if (IsPathDelimiter(name[i - 1])) return i;
    return 0;
}

std::u16string FolderPart(std::u16string_view name) { return std::u16string(name.substr(0, AfterLastDelimiter(name))); }

std::u16string NamePart(std::u16string_view name) { return std::u16string(name.substr(AfterLastDelimiter(name))); }

std::u16string DropDrive(std::u16string_view folder) {
    // Only the first ':' counts, so "C:\\a\\" becomes "\\a\\"; text without a colon comes back
    // whole.
    const auto colon = folder.find(u':');
    return std::u16string(colon == std::u16string_view::npos ? folder : folder.substr(colon + 1));
}

std::u16string ToStoredSeparators(std::u16string_view text) {
    std::u16string out(text);
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    return out;
}

std::u16string FoldKey(std::u16string_view key) {
    std::u16string out(key);
    for (auto& c : out) {
        if (c == u'/')
            c = u'\\';
        else if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
    }
    return out;
}

} // namespace zlb
