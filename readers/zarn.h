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

// Pictures read whole into a new bitmap, for the viewer, which copies its window from
// the bitmap's top-left corner. Palette pictures may come back as 8-bit indexed
// bitmaps, the others as Rgb32 bitmaps; the result is a handle or a ZR_ code as above.
// hDC, hWnd and the numbers after them are reserved (callers pass zeros, then 1).
//   ReadBMP  BMP and DIB files (.bmp, .dib, .rle): readers/bmp.h
//   ReadIMG  GEM IMG pictures: readers/gem.h
//   ReadIFF  IFF ILBM and PBM pictures: readers/iff.h
//   ReadMSP  Microsoft Paint pictures: readers/msp.h
//   ReadPIC  PC Paint pictures: readers/pic.h
//   ReadHRZ  slow-scan television frames: readers/hrz.h
//   ReadMAC  MacPaint pictures: readers/mac.h
//   ReadRAS  Sun raster pictures: readers/ras.h
//   ReadTGA  Truevision pictures: readers/tga.h
//   ReadART, ReadCUT, ReadWPG: through ImageMagick, readers/magick_reader.h
ZARN_API int32_t ReadBMP(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadIMG(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadIFF(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadMSP(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t flag);
ZARN_API int32_t ReadPIC(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadART(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t flag);
ZARN_API int32_t ReadCUT(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadHRZ(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadMAC(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t flag);
ZARN_API int32_t ReadRAS(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadTGA(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);
ZARN_API int32_t ReadWPG(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t c, int32_t d, int32_t flag);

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

// The DRG information record as it crosses this interface: 156 bytes, little-endian,
// packed on 4-byte boundaries (the doubles start at offsets that are multiples of 4).
// Text fields are exactly n bytes of code page 1252, padded with blanks, with no
// terminator. How each field is defined is told at ReadDRGInfo below.
#pragma pack(push, 4)
typedef struct ZarnDrgRecord {
  int32_t Status;        //   0
  int32_t Width;         //   4
  int32_t Height;        //   8
  uint8_t Reserved[8];   //  12, zero
  int32_t YA, XA;        //  20, 24
  int32_t YB, XB;        //  28, 32
  double LatA, LonA;     //  36, 44
  double LatB, LonB;     //  52, 60
  double LatFac, LonFac; //  68, 76
  double North, East;    //  84, 92
  int32_t Zone;          // 100
  char Datum[20];        // 104
  char Desc[20];         // 124
  char Date[10];         // 144
  char RevNo[2];         // 154
} ZarnDrgRecord;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(ZarnDrgRecord) == 156, "the exchanged DRG record is 156 bytes");
#endif

// Reads the w x h window whose top-left corner is at (x, y) of a TIFF image into a new
// bitmap of exactly w x h pixels; every pixel outside the image is white. See
// readers/tiff.h for the layouts it reads and how. a, b and flag are reserved (callers
// pass 0, 0 and 1); hDC and hWnd are accepted and not needed.
ZARN_API int32_t ReadTIF(const char* file, intptr_t hDC, intptr_t hWnd, int32_t a, int32_t b,
                         int32_t x, int32_t y, int32_t w, int32_t h, int32_t flag);

// Fill *record with what the file tells of itself as a DRG chart (readers/drg_info.h
// defines every field). Status 0: a TIFF with usable georeferencing; -1: the file
// cannot be opened or is not a TIFF (every other field zero, text fields blank);
// -2: a TIFF without usable georeferencing (Width, Height and the text fields set, the
// rest zero). The result is 0 when the file was read as a TIFF, else the ZR_ code of
// why not. The two differ only in the order of their arguments.
ZARN_API int32_t ReadDRGInfo(ZarnDrgRecord* record, const char* file, intptr_t hDC,
                             intptr_t hWnd);
ZARN_API int32_t ReadDRGInfoS(const char* file, intptr_t hDC, intptr_t hWnd,
                              ZarnDrgRecord* record);

#ifdef __cplusplus
}
#endif
