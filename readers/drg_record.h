// SPDX-License-Identifier: MIT
// The programs' own copy of the DRG information record, and its conversions to and from
// the 156-byte form that crosses the reader library's interface (ZarnDrgRecord, zarn.h).
//
// The copy keeps the numeric fields at the same offsets and holds the four text fields
// as 16-bit characters of the same lengths, so it is 208 bytes: Datum at 104, Desc at
// 144, Date at 184, RevNo at 204. Each text field converts over its full length through
// code page 1252, character by character: nothing is trimmed, nothing terminated, a NUL
// stays a NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zarn.h"

namespace drg {

#pragma pack(push, 4)
struct DrgInfo {
  std::int32_t Status = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint8_t Reserved[8] = {};
  std::int32_t YA = 0, XA = 0, YB = 0, XB = 0;
  double LatA = 0, LonA = 0, LatB = 0, LonB = 0;
  double LatFac = 0, LonFac = 0;
  double North = 0, East = 0;
  std::int32_t Zone = 0;
  char16_t Datum[20] = {};
  char16_t Desc[20] = {};
  char16_t Date[10] = {};
  char16_t RevNo[2] = {};
};
#pragma pack(pop)
static_assert(sizeof(DrgInfo) == 208, "the program-side DRG record is 208 bytes");

// The exchanged form into the programs' copy, and back.
DrgInfo FromExchanged(const ZarnDrgRecord& record);
ZarnDrgRecord ToExchanged(const DrgInfo& info);

// One text field of the copy as UTF-8, all n characters of it (NULs included).
std::string FieldText(const char16_t* field, std::size_t n);
template <std::size_t N>
std::string FieldText(const char16_t (&field)[N]) {
  return FieldText(field, N);
}

// Code page 1252, one character each way; a character outside it becomes '?'.
char16_t FromCp1252(unsigned char c);
unsigned char ToCp1252(char16_t c);

}  // namespace drg
