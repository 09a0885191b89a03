// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "text.h"

namespace {

using platform::Add16;
using platform::Mul16;
using platform::Sub16;
using Int16 = std::optional<std::int16_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const Int16 kFail = std::nullopt;

TEST(Text, RoundToInt16TiesToEvenWithinRange) {
    const struct {
        double value;
        Int16 expected;
    } cases[] = {
        {0.5, 0},          {1.5, 2},          {2.5, 2},           {-0.5, 0},
        {-1.5, -2},        {-2.5, -2},        {2.4999999, 2},     {2.5000001, 3},
        {0.49999999999999994, 0},             {-7.6, -8},         {32767.4, 32767},
        {32767.5, kFail},  {-32768.5, -32768}, {-32768.51, kFail}, {1e300, kFail},
        {kNaN, kFail},     {kInf, kFail},     {-kInf, kFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(platform::RoundToInt16(c.value), c.expected);
    }
}

TEST(Text, QuotientInSinglePrecision) {
    const struct {
        double a, b;
        Int16 expected;
    } cases[] = {
        {640, 13, 49},     {480, 13, 37},   {8320, 640, 13}, {-7, 2, -4},
        {7, 2, 4},         {5, 2, 2},       {5, 0, kFail},   {0, 0, kFail},
        {65535, 1, kFail}, {kNaN, 1, kFail},
        // 2.5000001 is 2.5 in single precision, so the tie goes to the even 2.
        {2.5000001, 1, 2},
        // A divisor too small for single precision is a division by zero.
        {1, 1e-50, kFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(platform::Quotient16(c.a, c.b), c.expected);
    }
}

TEST(Text, SixteenBitArithmeticFailsOnOverflow) {
    using Op = Int16 (*)(std::int32_t, std::int32_t);
    const struct {
        const char* what;
        Op op;
        std::int32_t a, b;
        Int16 expected;
    } cases[] = {
        {"add", Add16, 32766, 1, 32767},     {"add", Add16, 32767, 1, kFail},
        {"add", Add16, -32768, -1, kFail},   {"add", Add16, -32767, -1, -32768},
        {"add", Add16, 40000, -10000, kFail}, {"sub", Sub16, -32768, 1, kFail},
        {"sub", Sub16, 0, -32768, kFail},    {"sub", Sub16, -1, -32768, 32767},
        {"mul", Mul16, 181, 181, 32761},     {"mul", Mul16, 182, 181, kFail},
        {"mul", Mul16, -32768, -1, kFail},   {"mul", Mul16, -32768, 1, -32768},
        {"mul", Mul16, -256, 128, -32768},   {"mul", Mul16, 256, 128, kFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ' ' << c.a << ' ' << c.b);
        EXPECT_EQ(c.op(c.a, c.b), c.expected);
    }
}

TEST(Text, FormatPatterns) {
    const struct {
        double value;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {53.846, "###", "54"}, {0, "###", ""},       {0.4, "###", ""},     {0.5, "###", "1"},
        {2.5, "##", "3"},      {-2.5, "##", "-3"},   {-0.4, "##", ""},     {1234.5, "###", "1235"},
        {1e6, "###", "1000000"}, {7, "00", "07"},    {123, "00", "123"},   {0, "00", "00"},
        {0.5, "00", "01"},     {-7, "00", "-07"},    {-0.4, "00", "00"},   {9.5, "00", "10"},
        {kNaN, "00", ""},      {1.25, "", "1.25"},   {-0.1, "", "-0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " '" << c.pattern << "'");
        EXPECT_EQ(platform::FormatNumber(c.value, c.pattern), c.expected);
    }
}

TEST(Text, LeadingNumberReadsLikeVal) {
    const struct {
        const char* text;
        double expected;
    } cases[] = {
        {"08", 8},       {" 12x", 12},   {"x1", 0},       {"", 0},          {"-3", -3},
        {"1.5e", 1.5},   {"1.5e2", 150}, {"1.5E-1", 0.15}, {"2D3", 2000},   {" 1 2 ", 12},
        {"- 4", -4},     {"+7", 7},      {".5", 0.5},     {"-.5", -0.5},    {"1.2.3", 1.2},
        {"12,5", 12},    {"e5", 0},      {"-", 0},        {"\t\n9", 9},     {"1e+", 1},
        {"1e999", kInf}, {"-1e999", -kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(platform::LeadingNumber(c.text), c.expected);
    }
}

TEST(Text, Cp1252RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = platform::Cp1252ToUtf8(all);
    EXPECT_EQ(platform::Utf8ToCp1252(utf8), all);
}

TEST(Text, Cp1252Characters) {
    const struct {
        const char* cp1252;
        const char* utf8;
    } cases[] = {
        {"\x80", "\u20AC"},    {"\x81", "\xC2\x81"}, {"\x8D", "\xC2\x8D"},  {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},  {"\x9D", "\xC2\x9D"}, {"\x8A", "\u0160"},    {"\x99", "\u2122"},
        {"\x9F", "\u0178"},    {"\xA0", "\u00A0"},   {"\xE9t\xE9", "\u00E9t\u00E9"},
        {"N 47\xB0", "N 47\u00B0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cp1252);
        EXPECT_EQ(platform::Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Text, Utf8OutsideCp1252BecomesQuestionMark) {
    const struct {
        const char* utf8;
        const char* expected;
    } cases[] = {
        {"a\u4E2Db", "a?b"},           // not in the code page
        {"\xC2\x80", "?"},             // U+0080: byte 0x80 is the euro sign
        {"\U0001F600", "?"},           // beyond the basic plane
        {"\xFF", "?"},                 // never a UTF-8 byte
        {"a\xE2\x82" "b", "a?b"},      // cut-off sequence
        {"\xE2\x82", "?"},             // cut off at the end
        {"\xC0\xAF", "??"},            // overlong
        {"\xED\xA0\x80", "???"},       // surrogate
        {"\x80x", "?x"},               // stray continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::Utf8ToCp1252(c.utf8), c.expected);
    }
}

}  // namespace
