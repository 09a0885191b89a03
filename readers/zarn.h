// SPDX-License-Identifier: MIT
// C interface of the reader libraries libzarn321.so and libzarn322.so.
//
// Every window reader returns a 32-bit result:
//   > 0  a gdi bitmap handle (platform/gdi/gdi.h) that the caller now owns and deletes
//        with gdi::DeleteObject after use;
//   = 0  nothing was read;
//   < 0  one of the ZR_ codes below.
// No exception crosses this interface. The device-context and window handles are the
// caller's picture box; the readers accept them and do not need them.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define ZARN_API __attribute__((visibility("default")))
#else
#define ZARN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum ZarnResult {
  ZR_NOTHING = 0,
  ZR_EOPEN = -1,         // the file cannot be opened
  ZR_EFORMAT = -2,       // the file is not of this format
  ZR_EUNSUPPORTED = -3,  // a variant of the format this reader does not read
  ZR_ECORRUPT = -4,      // the data contradicts itself or the header
  ZR_ETRUNCATED = -5,    // the file ends before its data does
  ZR_ETOOLARGE = -6,     // the picture is larger than a bitmap may be
  ZR_ENOMEM = -7,        // memory ran out
  ZR_EARGUMENT = -8,     // a null path or a bad argument
  ZR_EINTERNAL = -9,     // anything else
  ZR_ENOREADER = -13,    // reserved: the viewer's "no reader for this kind of file"
};

// A short English phrase for a result code ("truncated data"); never null.
ZARN_API const char* ZarnStrError(int32_t code);

// Reads a whole PCX picture into a new bitmap: palette pictures (1, 2, 4 and 8 bits a
// pixel, 1 to 4 planes) as 8-bit indexed bitmaps, 24-bit pictures as Rgb32 bitmaps.
// x, y: where the picture lies in the caller's chart (a tile's offset); the picture
// is read whole whatever they say. a, b and flag are reserved (callers pass 0, 0, 1).
ZARN_API int32_t ReadPCX(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int16_t x, int16_t y, int32_t flag);

// Reads the w x h window whose top-left corner is at (x, y) of a BSB chart (.kap, or
// the older NOS form) into a new 8-bit indexed bitmap of exactly w x h pixels, with the
// chart's palette; every pixel outside the chart is white (palette entry 255, which no
// chart colour uses). A window partly or wholly outside the chart, x and y negative
// too, is read as such, not refused. w or h below 1: ZR_EARGUMENT; a file that is not
// a BSB chart: ZR_EFORMAT; a window needing rows the file lacks or garbles:
// ZR_ETRUNCATED or ZR_ECORRUPT (readers/bsb.h tells which rows read and which fail).
// Each thread keeps the chart it read last, with the rows of its last window, so the
// windows of one row of windows share one decoding. hDC, hWnd and flag are accepted and
// not needed.
ZARN_API int32_t ReadKAP(const char* file, intptr_t hDC, intptr_t hWnd, int16_t x, int16_t y,
                         int16_t w, int16_t h, int32_t flag);

#ifdef __cplusplus
}
#endif
