#include "printable.h"

#include <cstdint>
#include <cstdio>

namespace {

// Characters that are well formed but show nothing of their own and can make the text around
// them read otherwise than its bytes: they are escaped like control bytes.
bool invisible(std::uint32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x061c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x2069) || c == 0xfeff;
}

} // namespace

std::size_t printable_length(std::string_view text, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    }
    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
    std::size_t length;
    std::uint32_t c;
    std::uint32_t least;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        c = lead & 0x1f;
        least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        c = lead & 0x0f;
        least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xc0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || invisible(c)) {
        return 0;
    }
    return length;
}

std::string escaped(std::string_view text, std::size_t longest) {
    std::string shown;
    std::size_t characters = 0;
    std::size_t at = 0;
    for (; at < text.size() && characters < longest; ++characters) {
        std::size_t length = printable_length(text, at);
        if (length == 0) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[at]));
            shown += code;
            length = 1;
        } else if (text[at] == '\\') {
            shown += "\\\\";
        } else {
            shown.append(text, at, length);
        }
        at += length;
    }
    if (at < text.size()) {
        shown += "...";
    }
    return shown;
}
