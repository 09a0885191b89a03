// SPDX-License-Identifier: MIT
// ZarnStrError: one table of phrases, compiled into each reader library.
#include "zarn.h"

extern "C" {

ZARN_API const char* ZarnStrError(int32_t code) {
  if (code > 0) return "a bitmap";
  switch (code) {
    case ZR_NOTHING: return "nothing was read";
    case ZR_EOPEN: return "the file cannot be opened";
    case ZR_EFORMAT: return "not a file of this format";
    case ZR_EUNSUPPORTED: return "a variant of the format that is not read";
    case ZR_ECORRUPT: return "corrupt data";
    case ZR_ETRUNCATED: return "truncated data";
    case ZR_ETOOLARGE: return "the picture is too large";
    case ZR_ENOMEM: return "out of memory";
    case ZR_EARGUMENT: return "a bad argument";
    case ZR_EINTERNAL: return "an internal error";
    case ZR_ENOREADER: return "no reader for this kind of file";
    default: return "an unknown error";
  }
}

}  // extern "C"
