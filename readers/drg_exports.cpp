// SPDX-License-Identifier: MIT
// The DRG information exports of libzarn321.so (being written).
#include <cstring>

#include "export_edge.h"
#include "zarn.h"

extern "C" {
ZARN_API int32_t ReadDRGInfo(ZarnDrgRecord* record, const char* file, intptr_t hDC,
                             intptr_t hWnd) {
  if (!record) return ZR_EARGUMENT;
  std::memset(record, 0, sizeof *record);
  record->Status = -1;
  return ZR_EUNSUPPORTED;
}
ZARN_API int32_t ReadDRGInfoS(const char* file, intptr_t hDC, intptr_t hWnd,
                              ZarnDrgRecord* record) {
  return ReadDRGInfo(record, file, hDC, hWnd);
}
}
