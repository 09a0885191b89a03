// SPDX-License-Identifier: MIT
// The DRG record's two layouts, checked against buffers built byte by byte at the
// documented offsets, and the conversion between them through code page 1252.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "drg_record.h"
#include "zarn.h"

namespace {

using Bytes = std::vector<unsigned char>;

void PutInt32(Bytes& b, std::size_t at, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

void PutDouble(Bytes& b, std::size_t at, double value) {
  const auto u = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

void PutChars(Bytes& b, std::size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), text.size());
}

void PutChar16s(Bytes& b, std::size_t at, const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    b[at + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
    b[at + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
  }
}

// One set of field values, distinct in every byte that matters.
struct Values {
  std::int32_t status = -2, width = 0x01020304, height = 2077;
  unsigned char reserved[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
  std::int32_t ya = -7, xa = 0x7F000001, yb = 2076, xb = 1438;
  double latA = 39.881857813644, lonA = -75.259437623458;
  double latB = 39.836332002661, lonB = -75.218286906493;
  double latFac = -2.19295813984e-05, lonFac = 2.86166321031e-05;
  double north = 4414467.126443, east = 477815.769845;
  std::int32_t zone = -33;
};

// The numeric block, offsets 0 to 103, shared by both forms.
void PutNumbers(Bytes& b, const Values& v) {
  PutInt32(b, 0, v.status);
  PutInt32(b, 4, v.width);
  PutInt32(b, 8, v.height);
  for (int i = 0; i < 8; ++i) b[12 + i] = v.reserved[i];
  PutInt32(b, 20, v.ya);
  PutInt32(b, 24, v.xa);
  PutInt32(b, 28, v.yb);
  PutInt32(b, 32, v.xb);
  PutDouble(b, 36, v.latA);
  PutDouble(b, 44, v.lonA);
  PutDouble(b, 52, v.latB);
  PutDouble(b, 60, v.lonB);
  PutDouble(b, 68, v.latFac);
  PutDouble(b, 76, v.lonFac);
  PutDouble(b, 84, v.north);
  PutDouble(b, 92, v.east);
  PutInt32(b, 100, v.zone);
}

// The records' doubles sit on 4-byte boundaries: compared by value, never bound to a
// reference.
double Value(double d) { return d; }

template <typename Record>
void ExpectNumbers(const Record& r, const Values& v) {
  EXPECT_EQ(r.Status, v.status);
  EXPECT_EQ(r.Width, v.width);
  EXPECT_EQ(r.Height, v.height);
  EXPECT_EQ(0, std::memcmp(r.Reserved, v.reserved, 8));
  EXPECT_EQ(r.YA, v.ya);
  EXPECT_EQ(r.XA, v.xa);
  EXPECT_EQ(r.YB, v.yb);
  EXPECT_EQ(r.XB, v.xb);
  EXPECT_EQ(Value(r.LatA), v.latA);
  EXPECT_EQ(Value(r.LonA), v.lonA);
  EXPECT_EQ(Value(r.LatB), v.latB);
  EXPECT_EQ(Value(r.LonB), v.lonB);
  EXPECT_EQ(Value(r.LatFac), v.latFac);
  EXPECT_EQ(Value(r.LonFac), v.lonFac);
  EXPECT_EQ(Value(r.North), v.north);
  EXPECT_EQ(Value(r.East), v.east);
  EXPECT_EQ(r.Zone, v.zone);
}

template <typename Record>
void SetNumbers(Record& r, const Values& v) {
  r.Status = v.status;
  r.Width = v.width;
  r.Height = v.height;
  std::memcpy(r.Reserved, v.reserved, 8);
  r.YA = v.ya, r.XA = v.xa, r.YB = v.yb, r.XB = v.xb;
  r.LatA = v.latA, r.LonA = v.lonA, r.LatB = v.latB, r.LonB = v.lonB;
  r.LatFac = v.latFac, r.LonFac = v.lonFac;
  r.North = v.north, r.East = v.east;
  r.Zone = v.zone;
}

// Text that fills every field to its last byte, so a field running into the next one
// shows: a Desc of exactly 20 characters followed directly by the Date.
const std::string kDatum = std::string("NAD27\0\0  \xE9\x80X", 12) + std::string(8, ' ');
const std::string kDesc = "USGS GeoTIFF DRG 1:2";
const std::string kDate = "1996:10:31";
const std::string kRevNo = "\x9F\x81";

TEST(DrgRecordLayout, ExchangedRecordMatchesTheOffsets) {
  static_assert(sizeof(ZarnDrgRecord) == 156);
  const Values v;
  Bytes bytes(156, 0);
  PutNumbers(bytes, v);
  PutChars(bytes, 104, kDatum);
  PutChars(bytes, 124, kDesc);
  PutChars(bytes, 144, kDate);
  PutChars(bytes, 154, kRevNo);

  ZarnDrgRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  ExpectNumbers(record, v);
  EXPECT_EQ(std::string(record.Datum, 20), kDatum);
  EXPECT_EQ(std::string(record.Desc, 20), kDesc);
  EXPECT_EQ(std::string(record.Date, 10), kDate);
  EXPECT_EQ(std::string(record.RevNo, 2), kRevNo);

  // And the other way: fields set by name land on the same bytes.
  ZarnDrgRecord built;
  std::memset(&built, 0x5A, sizeof built);
  SetNumbers(built, v);
  std::memcpy(built.Datum, kDatum.data(), 20);
  std::memcpy(built.Desc, kDesc.data(), 20);
  std::memcpy(built.Date, kDate.data(), 10);
  std::memcpy(built.RevNo, kRevNo.data(), 2);
  Bytes out(156);
  std::memcpy(out.data(), &built, sizeof built);
  EXPECT_EQ(out, bytes);
}

TEST(DrgRecordLayout, ProgramRecordMatchesTheOffsets) {
  static_assert(sizeof(drg::DrgInfo) == 208);
  const Values v;
  const std::u16string datum = std::u16string(u"NAD27\0\0  é€X", 12) + std::u16string(8, u' ');
  const std::u16string desc = u"Ω USGS GeoTIFF DRG 1";
  const std::u16string date = u"1996:10:31";
  const std::u16string revNo = u"Ÿ\x0081";
  Bytes bytes(208, 0);
  PutNumbers(bytes, v);
  PutChar16s(bytes, 104, datum);
  PutChar16s(bytes, 144, desc);
  PutChar16s(bytes, 184, date);
  PutChar16s(bytes, 204, revNo);

  drg::DrgInfo info;
  std::memcpy(&info, bytes.data(), sizeof info);
  ExpectNumbers(info, v);
  EXPECT_EQ(std::u16string(info.Datum, 20), datum);
  EXPECT_EQ(std::u16string(info.Desc, 20), desc);
  EXPECT_EQ(std::u16string(info.Date, 10), date);
  EXPECT_EQ(std::u16string(info.RevNo, 2), revNo);

  drg::DrgInfo built;
  std::memset(static_cast<void*>(&built), 0x5A, sizeof built);
  SetNumbers(built, v);
  std::copy(datum.begin(), datum.end(), built.Datum);
  std::copy(desc.begin(), desc.end(), built.Desc);
  std::copy(date.begin(), date.end(), built.Date);
  std::copy(revNo.begin(), revNo.end(), built.RevNo);
  Bytes out(208);
  std::memcpy(out.data(), &built, sizeof built);
  EXPECT_EQ(out, bytes);
}

ZarnDrgRecord ExchangedWithText(const std::string& datum, const std::string& desc,
                                const std::string& date, const std::string& revNo) {
  ZarnDrgRecord r;
  std::memset(&r, 0, sizeof r);
  SetNumbers(r, Values{});
  std::memcpy(r.Datum, datum.data(), 20);
  std::memcpy(r.Desc, desc.data(), 20);
  std::memcpy(r.Date, date.data(), 10);
  std::memcpy(r.RevNo, revNo.data(), 2);
  return r;
}

TEST(DrgRecordConversion, TextFieldsWidenThroughCp1252OverTheirFullLength) {
  const ZarnDrgRecord r = ExchangedWithText(kDatum, kDesc, kDate, kRevNo);
  const drg::DrgInfo info = drg::FromExchanged(r);
  ExpectNumbers(info, Values{});
  EXPECT_EQ(std::u16string(info.Datum, 20),
            std::u16string(u"NAD27\0\0  é€X", 12) + std::u16string(8, u' '));
  EXPECT_EQ(std::u16string(info.Desc, 20), u"USGS GeoTIFF DRG 1:2");
  EXPECT_EQ(std::u16string(info.Date, 10), u"1996:10:31");
  EXPECT_EQ(std::u16string(info.RevNo, 2), std::u16string(u"Ÿ\x0081"));
  // FieldText keeps all n characters, NULs and blanks included.
  EXPECT_EQ(drg::FieldText(info.Datum),
            std::string("NAD27\0\0  \xC3\xA9\xE2\x82\xACX", 15) + std::string(8, ' '));
}

TEST(DrgRecordConversion, NarrowingMapsThroughCp1252AndMarksTheRest) {
  drg::DrgInfo info;
  SetNumbers(info, Values{});
  const std::u16string desc = u"Québec – “Côte” ‰中\x0080Ž";
  ASSERT_EQ(desc.size(), 20u);
  std::copy(desc.begin(), desc.end(), info.Desc);
  const std::u16string date(u"1996:10\0\0\0", 10);
  std::copy(date.begin(), date.end(), info.Date);
  const ZarnDrgRecord r = drg::ToExchanged(info);
  Bytes numbers(104), expected(104);
  std::memcpy(numbers.data(), &r, 104);
  PutNumbers(expected, Values{});
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(std::string(r.Desc, 20), "Qu\xE9" "bec \x96 \x93" "C\xF4te\x94 \x89??\x8E");
  EXPECT_EQ(std::string(r.Date, 10), std::string("1996:10\0\0\0", 10));
  EXPECT_EQ(std::string(r.Datum, 20), std::string(20, '\0'));
}

TEST(DrgRecordConversion, RoundTripKeepsEveryByte) {
  // 52 text bytes a record: five records carry all 256 byte values.
  for (int first = 0; first < 256; first += 52) {
    std::string text(52, ' ');
    for (int i = 0; i < 52; ++i) text[i] = static_cast<char>((first + i) & 0xFF);
    const ZarnDrgRecord r =
        ExchangedWithText(text.substr(0, 20), text.substr(20, 20), text.substr(40, 10),
                          text.substr(50, 2));
    const ZarnDrgRecord back = drg::ToExchanged(drg::FromExchanged(r));
    EXPECT_EQ(0, std::memcmp(&back, &r, sizeof r)) << "bytes from " << first;
  }
}

}  // namespace
