// SPDX-License-Identifier: MIT
// The number rules the programs rely on: 16-bit integers, rounding of quotients,
// and the format patterns used in captions and file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Rounds to the nearest integer, ties to even, into the signed 16-bit range. Empty
// (a failure, which leaves the caller's target unchanged) when the value is outside
// -32768..32767 or not a number.
std::optional<std::int16_t> RoundToInt16(double value);

// a / b computed in single precision and rounded as RoundToInt16; empty on division
// by zero or overflow.
std::optional<std::int16_t> Quotient16(double a, double b);

// a (op) b in signed 16-bit arithmetic; empty on overflow (an operand outside the
// 16-bit range counts as one).
std::optional<std::int16_t> Add16(std::int32_t a, std::int32_t b);
std::optional<std::int16_t> Sub16(std::int32_t a, std::int32_t b);
std::optional<std::int16_t> Mul16(std::int32_t a, std::int32_t b);

// Format patterns of numbers:
//  "00"   at least two digits, with leading zeros; rounded halves away from zero
//  "###"  the whole number rounded halves away from zero, no leading zeros; 0 gives ""
//  "##"   as "###"
// A negative number keeps its sign in front. Any other pattern gives the general form
// of printf's "%.15g" with a '.' decimal point; a NaN or infinity gives "".
std::string FormatNumber(double value, const std::string& pattern);

// The leading number of a text, as Val reads it: blanks skipped, an optional sign,
// digits and one decimal point; a text with no number gives 0.
double LeadingNumber(const std::string& text);

// The text with the letters A to Z made small; other bytes stay as they are.
std::string AsciiLower(std::string text);

// The text with its control bytes (below 0x20, and 0x7F) written as \xNN, so that text
// from a file never reaches a terminal raw.
std::string EscapeControls(const std::string& text);

// Windows code page 1252 to UTF-8 and back (characters outside it become '?').
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);
// One character each way: a byte's code point, and a code point's byte (none for a
// character the code page lacks). Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which it leaves
// undefined, stand for the control characters of the same value.
char32_t Cp1252ToCodePoint(unsigned char byte);
std::optional<unsigned char> CodePointToCp1252(char32_t cp);
// A code point appended as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace platform
