// SPDX-License-Identifier: MIT
// The DRG information exports of libzarn321.so; readers/drg_info.h defines the record's
// fields.
#include <cstring>

#include "drg_info.h"
#include "export_edge.h"
#include "zarn.h"

namespace zarn {
namespace {

std::int32_t ReadDrgInfoGuarded(ZarnDrgRecord* record, const char* file) {
  if (record == nullptr) return ZR_EARGUMENT;
  const std::int32_t code = Guarded([&] { return ReadDrgInfo(file, *record); });
  if (code == ZR_ENOMEM || code == ZR_EINTERNAL) {
    // Thrown out of the middle of a read: the record still ends fully written.
    std::memset(record, 0, sizeof *record);
    record->Status = -1;
    std::memset(record->Datum, ' ', sizeof record->Datum);
    std::memset(record->Desc, ' ', sizeof record->Desc);
    std::memset(record->Date, ' ', sizeof record->Date);
    std::memset(record->RevNo, ' ', sizeof record->RevNo);
  }
  return code;
}

}  // namespace
}  // namespace zarn

extern "C" {

// hDC and hWnd are accepted and not needed.
ZARN_API int32_t ReadDRGInfo(ZarnDrgRecord* record, const char* file, intptr_t hDC,
                             intptr_t hWnd) {
  return zarn::ReadDrgInfoGuarded(record, file);
}

ZARN_API int32_t ReadDRGInfoS(const char* file, intptr_t hDC, intptr_t hWnd,
                              ZarnDrgRecord* record) {
  return zarn::ReadDrgInfoGuarded(record, file);
}

}  // extern "C"
