// SPDX-License-Identifier: MIT
#include "drg_record.h"

#include <cstring>

#include "text.h"

namespace drg {
namespace {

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

}  // namespace

char16_t FromCp1252(unsigned char c) { return static_cast<char16_t>(platform::Cp1252ToCodePoint(c)); }

unsigned char ToCp1252(char16_t c) { return platform::CodePointToCp1252(c).value_or('?'); }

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
  for (std::size_t i = 0; i < n; ++i) platform::AppendUtf8(out, field[i]);
  return out;
}

}  // namespace drg
