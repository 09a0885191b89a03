// SPDX-License-Identifier: MIT
#include "drg_record.h"

#include <cstring>

namespace drg {
namespace {

// Code page 1252's characters 0x80 to 0x9F; the five it leaves undefined map to the
// C1 control of the same value, as the system's conversion does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The numeric block, bytes 0 to 103, reserved bytes included, is the same in both forms.
constexpr std::size_t kNumericBytes = 104;
static_assert(offsetof(ZarnDrgRecord, Datum) == kNumericBytes);
static_assert(offsetof(DrgInfo, Datum) == kNumericBytes);

template <std::size_t N>
void Widen(char16_t (&to)[N], const char (&from)[N]) {
  for (std::size_t i = 0; i < N; ++i) to[i] = FromCp1252(static_cast<unsigned char>(from[i]));
}

template <std::size_t N>
void Narrow(char (&to)[N], const char16_t (&from)[N]) {
  for (std::size_t i = 0; i < N; ++i) to[i] = static_cast<char>(ToCp1252(from[i]));
}

void AppendUtf8(std::string& out, char16_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

char16_t FromCp1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c; }

unsigned char ToCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
  return '?';
}

DrgInfo FromExchanged(const ZarnDrgRecord& record) {
  DrgInfo info;
  std::memcpy(static_cast<void*>(&info), &record, kNumericBytes);
  Widen(info.Datum, record.Datum);
  Widen(info.Desc, record.Desc);
  Widen(info.Date, record.Date);
  Widen(info.RevNo, record.RevNo);
  return info;
}

ZarnDrgRecord ToExchanged(const DrgInfo& info) {
  ZarnDrgRecord record;
  std::memset(&record, 0, sizeof record);
  std::memcpy(&record, &info, kNumericBytes);
  Narrow(record.Datum, info.Datum);
  Narrow(record.Desc, info.Desc);
  Narrow(record.Date, info.Date);
  Narrow(record.RevNo, info.RevNo);
  return record;
}

std::string FieldText(const char16_t* field, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) AppendUtf8(out, field[i]);
  return out;
}

}  // namespace drg
