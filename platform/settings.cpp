// SPDX-License-Identifier: MIT
#include "settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "system.h"

namespace platform {

namespace {

// Longest line kept; the rest of a longer line is read and dropped.
constexpr std::size_t kMaxLineLength = 64 * 1024;

// Gives an empty string both when the variable is unset and when it is set to nothing, so callers
// treat the two cases alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDirectory() {
    // HOME wins when set and not empty; only then is the password database asked for the user's
    // home directory.
    std::string home = Environment("HOME");
    if (!home.empty()) return home;
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd* found = nullptr;
    // A 16 KiB buffer too small for the entry makes the call fail, and the result stays empty.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        home = found->pw_dir;
    }
    return home;
}

bool IsProfileSpace(char c) {
    // Byte 0x1A is counted as blank along with the usual whitespace, so Trim drops it at either
    // end.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' ||
           c == '\x1a';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsProfileSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsProfileSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Only ASCII letters are folded; bytes outside A to Z, including all non-ASCII bytes, must match
// exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::string_view StripQuotes(std::string_view value) {
    // Needs at least two characters and the same quote at both ends: "abc" gives abc, while "abc'
    // and a lone " stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string CutToBuffer(std::string_view text, std::size_t size) {
    // Keeps size - 1 characters, like a buffer that needs room for its terminator: size 4 turns
    // "hello" into "hel", and size 1 gives "".
    if (size == 0) return {};
    return std::string(text.substr(0, size - 1));
}

// Reads one line without its line feed, keeping at most kMaxLineLength characters.
// False at the end of the input.
bool ReadLine(std::streambuf& in, std::string& line) {
    line.clear();
    using Traits = std::streambuf::traits_type;
    // The first character is read before the loop, so only a true end of input returns false; an
    // empty line before a line feed still returns true.
    int c = in.sbumpc();
    if (c == Traits::eof()) return false;
    for (; c != Traits::eof() && c != '\n'; c = in.sbumpc()) {
        // Characters past the limit are still consumed, so the next call starts on the next line.
        // A carriage return is kept here and removed later by Trim.
        if (line.size() < kMaxLineLength) line += Traits::to_char_type(c);
    }
    return true;
}

// The settings file `fileName` names, or nothing when there is no such regular file.
std::optional<std::string> LocateFile(const std::string& fileName) {
    if (fileName.empty()) return std::nullopt;
    // A name without a slash is looked up in WindowsDirectory(); anything with a slash is used as
    // given, relative or absolute.
    const std::string path = fileName.find('/') == std::string::npos
                                 ? JoinPath(WindowsDirectory(), fileName)
                                 : fileName;
    // Finds the file even when the letter case on disk differs from the name, and gives an empty
    // string when nothing matches.
    const std::string resolved = ResolveCaseInsensitive(path);
    if (resolved.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return resolved;
}

// The value of `key` in the first section named `section`; nothing when the file,
// the section or the key is missing, or the key's line has no '='.
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::streambuf& in = *file.rdbuf();

    enum class Place { Before, Inside, After } place = Place::Before;
    std::string line;
    bool firstLine = true;
    while (ReadLine(in, line)) {
        std::string_view text = line;
        // A UTF-8 byte order mark is removed only at the start of the file.
        if (firstLine && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        firstLine = false;
        text = Trim(text);
        // Blank lines and lines starting with ';' are skipped wherever they appear.
        if (text.empty() || text.front() == ';') continue;

        if (text.front() == '[') {
            // rfind takes the last ']', so "[a]b]" names the section a]b. A '[' line without any
            // ']' falls through and is read like an ordinary line.
            const std::size_t close = text.rfind(']');
            if (close != std::string_view::npos) {
                // The next header after the matched section ends the search, even when a later
                // section has the same name.
                if (place == Place::Inside) return std::nullopt;  // only the first one counts
                if (EqualsIgnoringCase(Trim(text.substr(1, close - 1)), section)) {
                    place = Place::Inside;
                }
                continue;
            }
        }
        if (place != Place::Inside) continue;

        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            // A bare key with no '=' in the section stops the search, so the caller gets the
            // default.
            if (EqualsIgnoringCase(text, key)) return std::nullopt;
            continue;
        }
        if (EqualsIgnoringCase(Trim(text.substr(0, equals)), key)) {
            // For example, `Name = "x y" ` gives x y, and `Name=` gives "".
            return std::string(StripQuotes(Trim(text.substr(equals + 1))));
        }
    }
    return std::nullopt;
}

}  // namespace

std::string WindowsDirectory() {
    const std::string windir = Environment("WINDIR");
    if (!windir.empty()) return windir;
    const std::string config = Environment("XDG_CONFIG_HOME");
    if (!config.empty()) return config;
    const std::string home = HomeDirectory();
    return home.empty() ? std::string(".config") : JoinPath(home, ".config");
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& fileName) {
    std::optional<std::string> value;
    if (const auto path = LocateFile(fileName)) value = FindValue(*path, section, key);
    if (value) return CutToBuffer(*value, size);

    // The Windows function drops trailing blanks of the default.
    std::string_view fallback = defaultValue;
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CutToBuffer(fallback, size);
}

}  // namespace platform
