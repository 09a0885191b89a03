// SPDX-License-Identifier: MIT
// The DRG information of a GeoTIFF: what ReadDRGInfo and ReadDRGInfoS (zarn.h) put in
// the 156-byte ZarnDrgRecord, read through libtiff, libgeotiff and PROJ.
//
// Status
//    0  a TIFF with usable georeferencing: a raster-to-model mapping (below) and a
//       coordinate system PROJ accepts, through which both points A and B convert;
//   -1  the file cannot be opened (missing, not a regular file: a FIFO is refused at
//       once, never waited on), is not a TIFF, or libtiff cannot read its first
//       directory. Every other field is zero, the text fields are all blanks.
//   -2  a TIFF without usable georeferencing (no GeoKeys, no tie point, a model type
//       or coordinate system that cannot be used): Width, Height and the text fields
//       are set, every other field is zero.
// Width, Height: the size of the first image (IFD) in pixels.
// Reserved: zero.
// Point A is the centre of the upper-left pixel (YA = 0, XA = 0), point B the centre
// of the lower-right pixel (YB = Height - 1, XB = Width - 1); Y counts rows down, X
// columns right.
// LatA, LonA, LatB, LonB: the latitude and longitude of A and B in decimal degrees
//    (north and east positive) on the file's own geographic coordinate system, the
//    base of its projected one: no datum shift is applied, and longitudes count from
//    that system's prime meridian.
// LatFac = (LatB - LatA) / (YB - YA), LonFac = (LonB - LonA) / (XB - XA): degrees per
//    row and per column between A and B, 0 when the divisor is 0. A north-up chart
//    has LatFac < 0 (latitude falls down the rows) and LonFac > 0.
// North, East: the model coordinates of A as the file gives them, in its own units -
//    northing and easting for a projected file; for a geographic file latitude
//    (North) and longitude (East) in its angular unit, degrees in practice, so that
//    they equal LatA and LonA.
// Zone: the UTM zone when the projection is UTM (Transverse Mercator, latitude of
//    origin 0, scale 0.9996, false easting 500000 m, central meridian 6 * zone - 183),
//    negative for a south zone (false northing 10000000 m); 0 for any other projection
//    and for geographic files. Found from the projection's parameters, so a UTM zone
//    the file defines itself counts as well as an EPSG one.
// Datum: the short name of the geographic coordinate system: "NAD27", "NAD83",
//    "WGS84" (EPSG's "WGS 84"), else EPSG's name of the file's geographic system (for
//    example "SIRGAS 2000", "ED50"); when the file defines its own system, the EPSG
//    name of its datum, else of its ellipsoid ("International 1924"), else "unnamed".
// Desc: the ImageDescription tag, else the DocumentName tag (the first that is present
//    and not empty), else the file's name as the caller wrote it, without its folder
//    and its extension (from the last dot, unless that is the name's first character).
// Date: the first ten characters of the DateTime tag ("1996:10:31"); blank without it.
// RevNo: blank.
// Text fields are blank-padded and cut to their length, in code page 1252: text that
// is valid UTF-8 with characters beyond ASCII is converted (a character 1252 lacks
// becomes '?'); any other text is taken byte for byte.
//
// The raster-to-model mapping is GDAL's reading of the GeoTIFF tags, so the corners
// agree with what gdalinfo and gdaltransform report by default:
//  - ModelPixelScale (both scales non-zero) with the first ModelTiepoint; a negative Y
//    scale is taken as positive, as GDAL does unless told otherwise;
//  - else a 16-value ModelTransformation;
//  - else three or more tie points, fitted by least squares with one affine mapping
//    (GDAL's default first-order fit for fewer than six points; with six or more GDAL
//    fits a polynomial, which equals this for tie points an affine mapping fits).
// With RasterPixelIsPoint the tie point names the centre of its pixel, not its
// upper-left corner, and everything moves by half a pixel accordingly (GDAL's default,
// GTIFF_POINT_GEO_IGNORE=NO).
//
// The coordinate system: an EPSG projected (or, for a geographic file, geographic)
// system by its code; else the one libgeotiff describes from the GeoKeys
// (GTIFGetDefn, GTIFGetProj4Defn), without any datum shift the keys add. For a
// Mercator with both a standard parallel and a scale at the origin, both libgeotiff
// and GDAL use the standard parallel.
//
// Safe to call from several threads at once: each call has its own PROJ context, and
// libtiff, libgeotiff and PROJ report nothing to stderr on its behalf.
#pragma once

#include <string>
#include <string_view>

#include "codes.h"
#include "zarn.h"

namespace zarn {

// Fills `record` for `file` as described above. kOk when the file was read as a TIFF
// (Status 0 or -2); else ZR_EARGUMENT (null or empty name), ZR_EOPEN (cannot be
// opened, or not a regular file), ZR_EFORMAT (not a TIFF), ZR_ECORRUPT (a TIFF header
// whose first directory libtiff cannot read), with Status -1. `record` is written
// whole in every case.
Code ReadDrgInfo(const char* file, ZarnDrgRecord& record);

// Text from a TIFF tag or a file name as code page 1252: valid UTF-8 with characters
// beyond ASCII is converted ('?' for what 1252 lacks), anything else kept as it is.
std::string TagTextToCp1252(std::string_view text);

}  // namespace zarn
