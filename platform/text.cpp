// SPDX-License-Identifier: MIT
#include "text.h"

#include <locale.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace platform {

namespace {

constexpr double kMin16 = std::numeric_limits<std::int16_t>::min();
constexpr double kMax16 = std::numeric_limits<std::int16_t>::max();

std::optional<std::int16_t> Checked16(std::int64_t value) {
    if (value < kMin16 || value > kMax16) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

bool Fits16(std::int32_t value) { return value >= kMin16 && value <= kMax16; }

// Nearest integer, ties to even, independent of the floating-point rounding mode.
double RoundTiesToEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;  // exact for every finite double
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

// Val strips spaces, tabs and line feeds.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// strtod in the "C" locale, whatever locale the program has set.
double ParseCDouble(const std::string& text) {
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) return std::strtod(text.c_str(), nullptr);
    return ::strtod_l(text.c_str(), nullptr, cLocale);
}

// Code points of bytes 0x80..0x9F; the five bytes the code page leaves undefined map
// to the control characters of the same value, as the Windows conversion does.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at `pos`. On success returns the code point and moves
// `pos` past it; on a malformed sequence returns nothing and moves `pos` past the
// longest prefix that could have started a valid sequence (at least one byte).
std::optional<char32_t> DecodeUtf8(const std::string& text, std::size_t& pos) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t next = pos + 1;
    for (int i = 1; i < length; ++i, ++next) {
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (next >= text.size() || byteAt(next) < lo || byteAt(next) > hi) {
            pos = next;
            return std::nullopt;
        }
        cp = (cp << 6) | (byteAt(next) & 0x3F);
    }
    pos = next;
    return cp;
}

}  // namespace

char32_t Cp1252ToCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> CodePointToCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == cp) return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::int16_t> RoundToInt16(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = RoundTiesToEven(value);
    if (rounded < kMin16 || rounded > kMax16) return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

std::optional<std::int16_t> Quotient16(double a, double b) {
    const float divisor = static_cast<float>(b);
    if (divisor == 0.0f) return std::nullopt;
    const float quotient = static_cast<float>(a) / divisor;
    return RoundToInt16(static_cast<double>(quotient));
}

std::optional<std::int16_t> Add16(std::int32_t a, std::int32_t b) {
    if (!Fits16(a) || !Fits16(b)) return std::nullopt;
    return Checked16(std::int64_t{a} + b);
}

std::optional<std::int16_t> Sub16(std::int32_t a, std::int32_t b) {
    if (!Fits16(a) || !Fits16(b)) return std::nullopt;
    return Checked16(std::int64_t{a} - b);
}

std::optional<std::int16_t> Mul16(std::int32_t a, std::int32_t b) {
    if (!Fits16(a) || !Fits16(b)) return std::nullopt;
    return Checked16(std::int64_t{a} * b);
}

std::string FormatNumber(double value, const std::string& pattern) {
    std::size_t minDigits = 0;
    bool placeholdersOnly = !pattern.empty();
    for (char c : pattern) {
        if (c == '0') {
            ++minDigits;
        } else if (c != '#') {
            placeholdersOnly = false;
        }
    }
    if (!std::isfinite(value)) return {};
    if (!placeholdersOnly) {
        // Any other pattern: the general format, up to 15 significant digits.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        std::string general(buffer);
        for (char& c : general) {
            if (c == ',') c = '.';  // a locale's decimal comma
        }
        return general;
    }

    const double rounded = std::round(value);  // halves away from zero
    char buffer[400];  // enough for every finite double written without exponent
    std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(rounded));
    std::string digits(buffer);
    if (digits == "0") digits.clear();
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
    if (rounded < 0.0 && !digits.empty()) digits.insert(0, 1, '-');
    return digits;
}

double LeadingNumber(const std::string& text) {
    // Blanks are skipped wherever they stand, as Val skips them; what is left of the
    // number is gathered into `number` for the C-locale parser.
    std::string number;
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
    };
    const auto takeDigits = [&] {
        std::size_t count = 0;
        for (skipBlanks(); pos < text.size() && IsDigit(text[pos]); skipBlanks()) {
            number += text[pos++];
            ++count;
        }
        return count;
    };

    skipBlanks();
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) number += text[pos++];
    std::size_t mantissaDigits = takeDigits();
    if (pos < text.size() && text[pos] == '.') {
        number += text[pos++];
        mantissaDigits += takeDigits();
    }
    if (mantissaDigits == 0) return 0.0;

    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E' || text[pos] == 'd' ||
                              text[pos] == 'D')) {
        std::string exponent = "e";
        ++pos;
        skipBlanks();
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) exponent += text[pos++];
        const std::size_t mark = number.size();
        if (takeDigits() > 0) {
            number.insert(mark, exponent);
        }
    }
    return ParseCDouble(number);
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, Cp1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToCp1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = DecodeUtf8(text, pos);
        const auto byte = cp ? CodePointToCp1252(*cp) : std::nullopt;
        out += byte ? static_cast<char>(*byte) : '?';
    }
    return out;
}

std::string EscapeControls(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace platform
