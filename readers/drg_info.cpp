// SPDX-License-Identifier: MIT
#include "drg_info.h"

#include <geo_normalize.h>
#include <geotiff.h>
#include <geovalues.h>
#include <proj.h>
#include <tiffio.h>
#include <unistd.h>
#include <xtiffio.h>

#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "system.h"
#include "text.h"

namespace zarn {
namespace {

// The GeoTIFF tags, which libgeotiff's tag extender registers with libtiff.
constexpr ttag_t kPixelScaleTag = 33550;
constexpr ttag_t kTiepointTag = 33922;
constexpr ttag_t kTransformationTag = 34264;

// libgeotiff's tag extender is installed when the library is loaded, before any thread
// can open a file; calling XTIFFInitialize again later only reads its flag.
const bool kGeoTagsRegistered = (XTIFFInitialize(), true);

// ---- Silence -------------------------------------------------------------------------

int QuietTiff(TIFF*, void*, const char*, const char*, va_list) {
  return 1;  // handled: libtiff's process-wide handlers are not called
}

void QuietGeoTiff(GTIF*, int, const char*, ...) {}

void QuietProj(void*, int, const char*) {}

// ---- Owners --------------------------------------------------------------------------

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct GtifFreer {
  void operator()(GTIF* gtif) const { GTIFFree(gtif); }
};
struct PjDestroyer {
  void operator()(PJ* pj) const { proj_destroy(pj); }
};
struct ContextDestroyer {
  void operator()(PJ_CONTEXT* ctx) const { proj_context_destroy(ctx); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* opts) const { TIFFOpenOptionsFree(opts); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
using GtifPtr = std::unique_ptr<GTIF, GtifFreer>;
using PjPtr = std::unique_ptr<PJ, PjDestroyer>;
using ContextPtr = std::unique_ptr<PJ_CONTEXT, ContextDestroyer>;

// ---- Text fields ---------------------------------------------------------------------

void PutText(char* field, std::size_t n, std::string_view text) {
  // Copies at most n bytes and pads the rest with blanks, with no terminating NUL, so every text
  // field is fixed-width. For example, with n = 10, "1996:10:31 12:00:00" keeps "1996:10:31", and
  // "ab" becomes "ab" followed by eight blanks.
  const std::size_t used = std::min(n, text.size());
  std::memcpy(field, text.data(), used);
  std::memset(field + used, ' ', n - used);
}

template <std::size_t N>
void PutText(char (&field)[N], std::string_view text) {
  // Takes the length from the array type, so a caller cannot pass a size that overruns the field.
  PutText(field, N, text);
}

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF) and has at least one character beyond ASCII.
bool IsUtf8BeyondAscii(std::string_view text) {
  bool beyond = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // ASCII bytes are accepted but do not set `beyond`, so pure ASCII text returns false and is
    // copied unchanged.
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // Lead bytes 0x80 to 0xC1 and 0xF5 upward fall to the final else and reject the text: they are
    // continuation bytes or could only start overlong or out-of-range sequences.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // Narrowing the first continuation byte's range excludes overlong three-byte forms (after
      // 0xE0) and surrogates (after 0xED). The 0xF0 and 0xF4 limits below keep four-byte forms
      // within U+10000 to U+10FFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      // Only the first continuation byte uses the narrowed bounds; the later ones take the plain
      // 0x80 to 0xBF range.
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    beyond = true;
    i += length;
  }
  return beyond;
}

std::string TagString(TIFF* tif, ttag_t tag) {
  const char* value = nullptr;
  // A missing tag, a failed read and a null pointer all give an empty string, which PutTextFields
  // treats as absent.
  if (TIFFGetField(tif, tag, &value) != 1 || value == nullptr) return {};
  return value;
}

// The file's name as the caller wrote it, without folder and extension.
std::string BaseName(std::string_view path) {
  // Only '/' separates folders. The dot search runs on the name alone, and `dot > 0` keeps a name
  // such as ".hidden" whole; "maps/quad.tif" gives "quad".
  if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos)
    path.remove_prefix(slash + 1);
  if (const auto dot = path.find_last_of('.'); dot != std::string_view::npos && dot > 0)
    path = path.substr(0, dot);
  return std::string(path);
}

void PutTextFields(TIFF* tif, const char* file, ZarnDrgRecord& record) {
  // Each fallback applies when the previous text is empty, whether the tag is missing or present
  // but empty.
  std::string desc = TagString(tif, TIFFTAG_IMAGEDESCRIPTION);
  if (desc.empty()) desc = TagString(tif, TIFFTAG_DOCUMENTNAME);
  if (desc.empty()) desc = BaseName(file);
  PutText(record.Desc, TagTextToCp1252(desc));
  PutText(record.Date, TagTextToCp1252(TagString(tif, TIFFTAG_DATETIME)));
  // RevNo is always blank.
  PutText(record.RevNo, "");
}

// Zeroes the whole record, sets the status, and fills the four text fields with blanks rather than
// NULs, so each outcome leaves every field defined.
void Blank(ZarnDrgRecord& record, std::int32_t status) {
  std::memset(&record, 0, sizeof record);
  record.Status = status;
  PutText(record.Datum, "");
  PutText(record.Desc, "");
  PutText(record.Date, "");
  PutText(record.RevNo, "");
}

// ---- Raster to model -----------------------------------------------------------------

// X = c[0] + col * c[1] + row * c[2], Y = c[3] + col * c[4] + row * c[5], with (0, 0)
// the upper-left corner of the upper-left pixel (GDAL's geotransform).
using Affine = std::array<double, 6>;

// A double-valued tag's values; libgeotiff registers the GeoTIFF tags with a 16-bit
// count, a tag libtiff met unregistered has a 32-bit one.
std::vector<double> DoubleTag(TIFF* tif, ttag_t tag) {
  // Only double-valued tags that libtiff passes with a count are read. The field's read count
  // decides whether TIFFGetField is handed a 32-bit or a 16-bit count, because the variadic call
  // must get a pointer of the matching width.
  const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
  if (field == nullptr || TIFFFieldDataType(field) != TIFF_DOUBLE || !TIFFFieldPassCount(field))
    return {};
  const double* values = nullptr;
  std::uint32_t count = 0;
  if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
    if (TIFFGetField(tif, tag, &count, &values) != 1) return {};
  } else {
    std::uint16_t count16 = 0;
    if (TIFFGetField(tif, tag, &count16, &values) != 1) return {};
    count = count16;
  }
  // The values belong to libtiff and are copied out while the TIFF is still open.
  if (values == nullptr) return {};
  return std::vector<double>(values, values + count);
}

bool AllFinite(const std::vector<double>& values) {
  for (const double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The least-squares affine fit of three or more tie points (column, row -> X, Y);
// empty when they all lie on one line.
std::optional<Affine> FitTiepoints(const std::vector<double>& tp, double shift) {
  // Each tie point is six values; the integer division ignores a partial trailing one, and the
  // third and sixth values are not used. The caller guarantees n is at least 3, so the means below
  // never divide by zero.
  const std::size_t n = tp.size() / 6;
  // Normal equations in coordinates centred on the points' mean, for accuracy.
  double mp = 0, ml = 0, mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) {
    mp += tp[i * 6] + shift;
    ml += tp[i * 6 + 1] + shift;
    mx += tp[i * 6 + 3];
    my += tp[i * 6 + 4];
  }
  mp /= n, ml /= n, mx /= n, my /= n;
  double spp = 0, spl = 0, sll = 0, spx = 0, slx = 0, spy = 0, sly = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = tp[i * 6] + shift - mp, l = tp[i * 6 + 1] + shift - ml;
    const double x = tp[i * 6 + 3] - mx, y = tp[i * 6 + 4] - my;
    spp += p * p, spl += p * l, sll += l * l;
    spx += p * x, slx += l * x, spy += p * y, sly += l * y;
  }
  // The determinant of the 2x2 normal matrix in column and row is near zero when all points lie on
  // one line.
  const double det = spp * sll - spl * spl;
  // The negated comparison also rejects a NaN determinant; the tolerance scales with spp * sll.
  if (!(std::fabs(det) > 1e-12 * std::max(1.0, spp * sll))) return std::nullopt;
  Affine c{};
  // Cramer's rule gives the slopes. For points (0,0)->(100,200), (1,0)->(110,200) and
  // (0,1)->(100,190) with shift 0: spp = sll = 2/3, spl = -1/3, det = 1/3, spx = 20/3 and slx =
  // -10/3, so c[1] = 10 and c[2] = 0.
  c[1] = (spx * sll - slx * spl) / det;
  c[2] = (slx * spp - spx * spl) / det;
  c[4] = (spy * sll - sly * spl) / det;
  c[5] = (sly * spp - spy * spl) / det;
  // The intercepts follow from the means. In the example above, c[0] = 103.33 - 10/3 = 100 and
  // c[3] = 196.67 + 10/3 = 200.
  c[0] = mx - c[1] * mp - c[2] * ml;
  c[3] = my - c[4] * mp - c[5] * ml;
  return c;
}

std::optional<Affine> RasterToModel(TIFF* tif, bool pixelIsPoint) {
  const std::vector<double> scale = DoubleTag(tif, kPixelScaleTag);
  const std::vector<double> tiepoints = DoubleTag(tif, kTiepointTag);
  const std::vector<double> matrix = DoubleTag(tif, kTransformationTag);
  std::optional<Affine> c;
  if (scale.size() >= 2 && scale[0] != 0 && scale[1] != 0 && tiepoints.size() >= 6) {
    // The Y scale is forced negative so that rows run down model Y whatever sign is stored; c[2]
    // and c[4] stay zero. With scale 30 and tie point (0,0)->(500000, 4000000), c = {500000, 30,
    // 0, 4000000, 0, -30}.
    c = Affine{0, scale[0], 0, 0, 0, -std::fabs(scale[1])};
    (*c)[0] = tiepoints[3] - tiepoints[0] * (*c)[1];
    (*c)[3] = tiepoints[4] - tiepoints[1] * (*c)[5];
  } else if (matrix.size() == 16) {
    // The 4x4 matrix is row-major; the x and y rows give the slopes and the translation, and the z
    // terms are dropped.
    c = Affine{matrix[3], matrix[0], matrix[1], matrix[7], matrix[4], matrix[5]};
  } else if (tiepoints.size() >= 18) {
    // Tie points name pixel corners; at a point they name its centre.
    return AllFinite(tiepoints) ? FitTiepoints(tiepoints, pixelIsPoint ? 0.5 : 0.0)
                                : std::nullopt;
  } else {
    // With none of the three sources usable there is no mapping, and ReadDrgInfo leaves Status at
    // -2.
    return std::nullopt;
  }
  // Reached only by the scale and matrix paths, since the tie-point fit has already applied its
  // own half-pixel shift. With a scale of 30, c[0] drops by 15.
  if (pixelIsPoint) {
    // The tie point is the centre of its pixel: the corner lies half a pixel before.
    (*c)[0] -= 0.5 * (*c)[1] + 0.5 * (*c)[2];
    (*c)[3] -= 0.5 * (*c)[4] + 0.5 * (*c)[5];
  }
  // A non-finite tag value rejects the whole mapping.
  for (const double v : *c)
    if (!std::isfinite(v)) return std::nullopt;
  return c;
}

// ---- Coordinate system ---------------------------------------------------------------

bool IsEpsgCode(int code) { return code > 0 && code < KvUserDefined; }

// Looks the code up as a string under the EPSG authority; a failed lookup yields an empty PjPtr.
PjPtr FromDatabase(PJ_CONTEXT* ctx, int code, PJ_CATEGORY category) {
  const std::string text = std::to_string(code);
  return PjPtr(proj_create_from_database(ctx, "EPSG", text.c_str(), category, 0, nullptr));
}

// The file's coordinate system: projected for a projected model, geographic for a
// geographic one; null when there is none to use.
PjPtr FileCrs(PJ_CONTEXT* ctx, GTIFDefn& defn) {
  const bool projected = defn.Model == ModelTypeProjected;
  if (!projected && defn.Model != ModelTypeGeographic) return nullptr;
  const PJ_TYPE wanted = projected ? PJ_TYPE_PROJECTED_CRS : PJ_TYPE_GEOGRAPHIC_2D_CRS;
  const int code = projected ? defn.PCS : defn.GCS;
  // The EPSG code is kept only when its object has the type the model needs; otherwise the
  // GeoKeys' own description is tried.
  if (IsEpsgCode(code)) {
    PjPtr crs = FromDatabase(ctx, code, PJ_CATEGORY_CRS);
    if (crs && proj_get_type(crs.get()) == wanted) return crs;
  }
  char* definition = GTIFGetProj4Defn(&defn);
  if (definition == nullptr) return nullptr;
  std::string text = definition;
  GTIFFreeMemory(definition);
  // Without "+proj=" the definition cannot describe a system PROJ can build.
  if (text.find("+proj=") == std::string::npos) return nullptr;
  // "+type=crs" makes proj_create build a coordinate system rather than a bare conversion.
  text += " +type=crs";
  PjPtr crs(proj_create(ctx, text.c_str()));
  if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
    crs.reset(proj_get_source_crs(ctx, crs.get()));  // no datum shift: the file's own
  if (!crs || proj_get_type(crs.get()) != wanted) return nullptr;
  return crs;
}

// Gives an empty string when the lookup or the name fails, which DatumName turns into "unnamed".
std::string DatabaseName(PJ_CONTEXT* ctx, int code, PJ_CATEGORY category) {
  const PjPtr object = FromDatabase(ctx, code, category);
  const char* name = object ? proj_get_name(object.get()) : nullptr;
  return name ? name : "";
}

std::string DatumName(PJ_CONTEXT* ctx, const GTIFDefn& defn) {
  std::string name;
  // Precedence: the geographic system's code, then the datum code (four of them given fixed short
  // names), then the ellipsoid code.
  if (IsEpsgCode(defn.GCS)) {
    name = DatabaseName(ctx, defn.GCS, PJ_CATEGORY_CRS);
  } else if (IsEpsgCode(defn.Datum)) {
    switch (defn.Datum) {
      case 6267: name = "NAD27"; break;
      case 6269: name = "NAD83"; break;
      case 6326: name = "WGS84"; break;
      case 6322: name = "WGS72"; break;
      default: name = DatabaseName(ctx, defn.Datum, PJ_CATEGORY_DATUM);
    }
  } else if (IsEpsgCode(defn.Ellipsoid)) {
    name = DatabaseName(ctx, defn.Ellipsoid, PJ_CATEGORY_ELLIPSOID);
  }
  // EPSG's spaced names are shortened whichever branch produced them.
  if (name == "WGS 84") return "WGS84";
  if (name == "WGS 72") return "WGS72";
  return name.empty() ? "unnamed" : name;
}

// The UTM zone of a projected system from its projection's parameters, negative for a
// south zone; 0 when it is not UTM.
int UtmZone(PJ_CONTEXT* ctx, const PJ* crs) {
  const PjPtr conversion(proj_crs_get_coordoperation(ctx, crs));
  if (!conversion) return 0;
  const char* methodAuthority = nullptr;
  const char* methodCode = nullptr;
  // Only one EPSG method code is accepted; any other projection method gives zone 0.
  if (!proj_coordoperation_get_method_info(ctx, conversion.get(), nullptr, &methodAuthority,
                                           &methodCode) ||
      methodAuthority == nullptr || methodCode == nullptr ||
      std::strcmp(methodAuthority, "EPSG") != 0 || std::strcmp(methodCode, "9807") != 0)
    return 0;
  // In radians, metres and unity.
  std::optional<double> lat0, lon0, k0, easting, northing;
  const int count = proj_coordoperation_get_param_count(ctx, conversion.get());
  for (int i = 0; i < count; ++i) {
    const char* authority = nullptr;
    const char* code = nullptr;
    double value = 0, factor = 0;
    // Parameters without an EPSG identity are skipped, so only the five recognised codes can fill
    // the values below.
    if (!proj_coordoperation_get_param(ctx, conversion.get(), i, nullptr, &authority, &code,
                                       &value, nullptr, &factor, nullptr, nullptr, nullptr,
                                       nullptr) ||
        authority == nullptr || code == nullptr || std::strcmp(authority, "EPSG") != 0)
      continue;
    // `factor` converts the stored value to radians or metres, which the tolerances below assume.
    const double si = value * factor;
    const std::string_view id = code;
    if (id == "8801") lat0 = si;
    else if (id == "8802") lon0 = si;
    else if (id == "8805") k0 = si;
    else if (id == "8806") easting = si;
    else if (id == "8807") northing = si;
  }
  // All five parameters must be present.
  if (!lat0 || !lon0 || !k0 || !easting || !northing) return 0;
  if (std::fabs(*lat0) > 1e-12 || std::fabs(*k0 - 0.9996) > 1e-10 ||
      std::fabs(*easting - 500000) > 1e-3)
    return 0;
  const double centralMeridian = *lon0 * 180 / std::numbers::pi;
  // A central meridian of -93 degrees gives (-93 + 183) / 6 = 15, and 6 * 15 - 183 = -93 matches,
  // so the zone is 15.
  const double zone = std::round((centralMeridian + 183) / 6);
  // The meridian must sit on a zone centre, not merely near one.
  if (zone < 1 || zone > 60 || std::fabs(centralMeridian - (6 * zone - 183)) > 1e-7) return 0;
  // A false northing of 0 means a north zone and 10000000 a south zone; any other value is not
  // UTM.
  if (std::fabs(*northing) <= 1e-3) return static_cast<int>(zone);
  if (std::fabs(*northing - 10000000) <= 1e-3) return -static_cast<int>(zone);
  return 0;
}

// Degrees per unit of the geographic system's first axis (1 for degrees).
double DegreesPerUnit(PJ_CONTEXT* ctx, const PJ* geographic) {
  const PjPtr cs(proj_crs_get_coordinate_system(ctx, geographic));
  double toRadians = 0;
  const char* unit = nullptr;
  if (!cs || !proj_cs_get_axis_info(ctx, cs.get(), 0, nullptr, nullptr, nullptr, &toRadians,
                                    &unit, nullptr, nullptr) ||
      !(toRadians > 0))
    return 1;
  // "degree" returns exactly 1 so ordinary files avoid a rounded factor. Otherwise, a grad unit,
  // for example, gives (pi / 200) * 180 / pi = 0.9.
  if (unit != nullptr && std::strcmp(unit, "degree") == 0) return 1;
  return toRadians * 180 / std::numbers::pi;
}

// The corner coordinates of points A and B, the model coordinates of A, and the zone and datum
// that ReadDrgInfo copies into the record.
struct Geo {
  double latA = 0, lonA = 0, latB = 0, lonB = 0;
  double north = 0, east = 0;
  int zone = 0;
  std::string datum;
};

std::optional<Geo> Georeference(TIFF* tif, int width, int height) {
  // Each call has its own context, so concurrent calls share no PROJ state.
  const ContextPtr context(proj_context_create());
  if (!context) return std::nullopt;
  PJ_CONTEXT* ctx = context.get();
  proj_log_level(ctx, PJ_LOG_NONE);
  proj_log_func(ctx, nullptr, QuietProj);

  const GtifPtr gtif(GTIFNewEx(tif, QuietGeoTiff, nullptr));
  if (!gtif) return std::nullopt;
  // Attaching the context makes libgeotiff's own lookups use this quiet context too.
  GTIFAttachPROJContext(gtif.get(), ctx);
  int versions[3] = {};
  int keyCount = 0;
  GTIFDirectoryInfo(gtif.get(), versions, &keyCount);
  // A file without GeoKeys has no georeferencing.
  if (keyCount <= 0) return std::nullopt;

  // PixelIsArea is the starting value, which stands when the key is not read.
  unsigned short rasterType = RasterPixelIsArea;
  GTIFKeyGetSHORT(gtif.get(), GTRasterTypeGeoKey, &rasterType, 0, 1);
  const std::optional<Affine> c = RasterToModel(tif, rasterType == RasterPixelIsPoint);
  if (!c) return std::nullopt;

  GTIFDefn defn;
  if (!GTIFGetDefn(gtif.get(), &defn)) return std::nullopt;
  const PjPtr crs = FileCrs(ctx, defn);
  if (!crs) return std::nullopt;
  // For a geographic file the base is a copy of itself, so the operation changes only units and
  // axis order.
  const bool projected = proj_get_type(crs.get()) == PJ_TYPE_PROJECTED_CRS;
  const PjPtr base(projected ? proj_crs_get_geodetic_crs(ctx, crs.get())
                             : proj_clone(ctx, crs.get()));
  if (!base) return std::nullopt;
  // Transforms to the file's own geographic base, so no datum shift is involved.
  const PjPtr operation(proj_create_crs_to_crs_from_pj(ctx, crs.get(), base.get(), nullptr,
                                                       nullptr));
  if (!operation) return std::nullopt;
  // Easting (or longitude) first in, longitude first out, whatever the axis order.
  const PjPtr ordered(proj_normalize_for_visualization(ctx, operation.get()));
  if (!ordered) return std::nullopt;
  // The geographic output is in the base system's angular unit; this factor turns it into degrees.
  const double degrees = DegreesPerUnit(ctx, base.get());

  Geo geo;
  const auto toLatLon = [&](double col, double row, double& lat, double& lon, double* x,
                            double* y) {
    const double mx = (*c)[0] + col * (*c)[1] + row * (*c)[2];
    const double my = (*c)[3] + col * (*c)[4] + row * (*c)[5];
    if (x) *x = mx;
    if (y) *y = my;
    const PJ_COORD out = proj_trans(ordered.get(), PJ_FWD, proj_coord(mx, my, 0, 0));
    lon = out.xy.x * degrees;
    lat = out.xy.y * degrees;
    // Rejects non-finite results and latitudes beyond 90 degrees.
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90;
  };
  // Pixel centres lie half a pixel in from the corners: for a 100 x 50 image, B is at column 99.5,
  // row 49.5. Model coordinates are kept for A only.
  if (!toLatLon(0.5, 0.5, geo.latA, geo.lonA, &geo.east, &geo.north) ||
      !toLatLon(width - 0.5, height - 0.5, geo.latB, geo.lonB, nullptr, nullptr))
    return std::nullopt;
  geo.zone = projected ? UtmZone(ctx, crs.get()) : 0;
  geo.datum = DatumName(ctx, defn);
  return geo;
}

Code OpenTiff(const char* file, TiffPtr& tif) {
  const int fd = platform::OpenRegularFile(file);
  if (fd < 0) return ZR_EOPEN;
  unsigned char magic[4] = {};
  // Reads the byte-order mark and version: "II" has the version in byte 2, "MM" in byte 3, where
  // 42 is classic TIFF and 43 is BigTIFF.
  const bool isTiff = ::pread(fd, magic, sizeof magic, 0) == sizeof magic &&
                      ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                        magic[3] == 0) ||
                       (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                        (magic[3] == 42 || magic[3] == 43)));
  if (!isTiff) {
    ::close(fd);
    return ZR_EFORMAT;
  }
  const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) {
    ::close(fd);
    return ZR_ENOMEM;
  }
  // The quiet handlers are set per open through the options, leaving libtiff's process-wide
  // handlers and other threads' files untouched.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietTiff, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietTiff, nullptr);
  XTIFFInitialize();
  // On success the descriptor belongs to the TIFF, and TiffCloser closes it.
  tif.reset(TIFFFdOpenExt(fd, file, "r", options.get()));
  if (!tif) {
    ::close(fd);  // libtiff closes the descriptor only with a TIFF it opened
    return ZR_ECORRUPT;
  }
  return kOk;
}

}  // namespace

std::string TagTextToCp1252(std::string_view text) {
  // ASCII or invalid UTF-8 text is returned byte for byte.
  if (!IsUtf8BeyondAscii(text)) return std::string(text);
  return platform::Utf8ToCp1252(std::string(text));
}

Code ReadDrgInfo(const char* file, ZarnDrgRecord& record) {
  // Touches the flag so the registration it records counts as used.
  static_cast<void>(kGeoTagsRegistered);
  // The caller's record holds Status -1 first, so every early error return leaves it fully
  // written.
  Blank(record, -1);
  if (file == nullptr || *file == '\0') return ZR_EARGUMENT;
  TiffPtr tif;
  if (const Code code = OpenTiff(file, tif); code != kOk) return code;

  ZarnDrgRecord out;
  // The result is built in a local record that stays at -2 until georeferencing succeeds, and it
  // replaces the caller's record only at the end.
  Blank(out, -2);
  std::uint32_t width = 0, height = 0;
  // A failed read leaves the size at 0, which skips georeferencing below.
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  // Sizes above INT32_MAX are clamped to fit the signed fields.
  out.Width = static_cast<std::int32_t>(std::min<std::uint32_t>(width, INT32_MAX));
  out.Height = static_cast<std::int32_t>(std::min<std::uint32_t>(height, INT32_MAX));
  PutTextFields(tif.get(), file, out);

  if (out.Width > 0 && out.Height > 0) {
    if (const std::optional<Geo> geo = Georeference(tif.get(), out.Width, out.Height)) {
      out.Status = 0;
      out.YA = 0, out.XA = 0;
      // A and B are pixel indices; their centres (index + 0.5) were converted above.
      out.YB = out.Height - 1, out.XB = out.Width - 1;
      out.LatA = geo->latA, out.LonA = geo->lonA;
      out.LatB = geo->latB, out.LonB = geo->lonB;
      // For a height of 50, YB = 49, so LatFac = (LatB - LatA) / 49; a one-row image gives 0.
      out.LatFac = out.YB != out.YA ? (out.LatB - out.LatA) / (out.YB - out.YA) : 0;
      out.LonFac = out.XB != out.XA ? (out.LonB - out.LonA) / (out.XB - out.XA) : 0;
      out.North = geo->north, out.East = geo->east;
      out.Zone = geo->zone;
      PutText(out.Datum, TagTextToCp1252(geo->datum));
    }
  }
  record = out;
  return kOk;
}

}  // namespace zarn
