// SPDX-License-Identifier: MIT
#include "options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "chart_header.h"

namespace mkchart {
namespace {

// from_chars must consume the whole text. "12x", "+5", an overflowing value and a minus sign for
// an unsigned type all fail.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Returns an empty string on success and the user-facing message otherwise. value may already be
// overwritten when the range check fails, but the caller then gives up.
std::string parseCount(std::string_view option, std::string_view text, int max, int& value) {
  if (!parseNumber(text, value) || value < 1 || value > max)
    return std::string(option) + " must be a whole number from 1 to " + std::to_string(max) + ", not '" +
           std::string(text) + "'";
  return {};
}

// The cast to unsigned char keeps std::isalnum defined for bytes above 127.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }

}  // namespace

std::string checkChartName(std::string_view name) {
  if (name.empty() || name.size() > kChartNameLength)
    return "chart name must have 1 to 8 characters, not " + std::to_string(name.size());
  if (!std::all_of(name.begin(), name.end(), isNameChar))
    return "chart name '" + std::string(name) + "' may only contain letters, digits, '_' and '-'";
  // Refused in any letter case, because DIR/NAME would then coincide with the DIR/charthdr header
  // directory.
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower == "charthdr") return "chart name 'charthdr' is the header directory's name";
  return {};
}

// resize pads short names with '_' and leaves a full-length name unchanged. For example, "BAY"
// becomes "BAY_____".
std::string padChartName(std::string_view name) {
  std::string padded(name);
  padded.resize(kChartNameLength, '_');
  return padded;
}

ParsedOptions parseOptions(std::span<const std::string_view> args) {
  Options opt;
  // Kept apart from opt.name so that the last --name given wins and padding happens once, after
  // the loop.
  std::string name = opt.name;
  bool haveDir = false;
  bool endOfOptions = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A positional argument is anything after "--", an empty string, a lone "-", or text not
    // starting with '-'.
    if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
      if (haveDir) return {std::nullopt, "more than one output directory given: '" + std::string(arg) + "'"};
      opt.dir = std::string(arg);
      haveDir = true;
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    // Returns at once, so later arguments and a missing DIR are not checked.
    if (arg == "-h" || arg == "--help") {
      opt.help = true;
      return {opt, {}};
    }
    if (arg == "--kap") {
      opt.kap = true;
      continue;
    }
    // --option VALUE or --option=VALUE
    std::string_view key = arg, value;
    bool inlineValue = false;
    // Splits at the first '='. For example, "--cols=5" gives key "--cols" and value "5", while
    // "--kap=1" falls through to the unknown-option error.
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      key = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    // Checked before the next argument is consumed, so an unknown option never swallows the
    // directory.
    if (key != "--name" && key != "--cols" && key != "--rows" && key != "--seed" && key != "--width" &&
        key != "--height")
      return {std::nullopt, "unknown option '" + std::string(arg) + "'"};
    if (!inlineValue) {
      if (i + 1 >= args.size()) return {std::nullopt, std::string(key) + " needs a value"};
      // The next argument is taken even if it starts with '-'. For example, "--name -x" yields the
      // name "-x", which passes checkChartName.
      value = args[++i];
    }
    std::string error;
    if (key == "--name") {
      name = std::string(value);
      error = checkChartName(value);
    } else if (key == "--cols") {
      error = parseCount(key, value, kMaxCols, opt.cols);
    } else if (key == "--rows") {
      error = parseCount(key, value, kMaxRows, opt.rows);
    } else if (key == "--width") {
      error = parseCount(key, value, kMaxKapSide, opt.width);
    } else if (key == "--height") {
      error = parseCount(key, value, kMaxKapSide, opt.height);
    } else if (!parseNumber(value, opt.seed)) {
      error = "--seed must be a whole number from 0 to 18446744073709551615, not '" + std::string(value) + "'";
    }
    if (!error.empty()) return {std::nullopt, error};
  }
  if (!haveDir) return {std::nullopt, "no output directory given"};
  // width and height only size the KAP image, so outside --kap they are refused rather than
  // ignored.
  if (!opt.kap && (opt.width > 0 || opt.height > 0)) return {std::nullopt, "--width and --height need --kap"};
  // The KAP file keeps the name as typed; the tiles and header use the padded form.
  opt.kapName = name;
  opt.name = padChartName(name);
  return {opt, {}};
}

std::string usage() {
  return "usage: mkchart [--name NAME] [--cols N] [--rows N] [--seed S] DIR\n"
         "       mkchart --kap [--width W] [--height H] [--name NAME] [--seed S] DIR\n"
         "Draws a synthetic tiled nautical chart: DIR/charthdr/NAME.HDR and the 640x480 PCX\n"
         "tiles DIR/NAME/NAME.A01 ... (column letter, two-digit row).\n"
         "  --name NAME  1 to 8 of A-Z a-z 0-9 _ -, padded with '_' to 8 (default SAMPLE01)\n"
         "  --cols N     tile columns, 1 to 26 (default 12)\n"
         "  --rows N     tile rows, 1 to 99 (default 8)\n"
         "  --seed S     picks the coastline, islands and soundings (default 1)\n"
         "  --kap        the whole chart as one BSB file DIR/NAME.KAP (NAME as given)\n"
         "  --width W    with --kap: the chart's width in pixels, 1 to 65535 (default cols x 640)\n"
         "  --height H   with --kap: the chart's height in pixels, 1 to 65535 (default rows x 480)\n";
}

}  // namespace mkchart
