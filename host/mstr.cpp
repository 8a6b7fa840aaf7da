#include "mstr.h"

#if defined(TENDRILLA_WIDE_MCHAR)
static_assert(sizeof(MCHAR) == 2, "the wide host string is UTF-16");

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void putUtf8(std::string& out, char32_t c) {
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

void putUtf16(MSTR& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<MCHAR>(c);
    } else {
        c -= 0x10000;
        out += static_cast<MCHAR>(0xD800 | (c >> 10));
        out += static_cast<MCHAR>(0xDC00 | (c & 0x3FF));
    }
}
} // namespace

std::string ToUtf8(const MSTR& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = kReplacement;
        }
        putUtf8(out, c);
    }
    return out;
}

std::string ToUtf8(const MCHAR* text) { return text ? ToUtf8(MSTR(text)) : std::string(); }

MSTR FromUtf8(const std::string& text) {
    MSTR out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0;
        if (extra > 0) {
            for (int k = 1; ok && k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80) ok = false;
                else c = (c << 6) | (s[i + k] & 0x3F);
            }
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
            if (ok && (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))) ok = false;
        }
        if (!ok) {
            putUtf16(out, kReplacement);
            ++i;
            continue;
        }
        putUtf16(out, c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}
#endif
