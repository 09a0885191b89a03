// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "settings.h"
#include "system.h"
#include "temp_dir.h"

namespace {

using platform::GetPrivateProfileString;

// The sample text covers the parsing rules checked below: blanks around names and values, empty
// and quoted values, comment lines, a line without '=', a repeated key, a value that starts with
// '=', and a second section whose name differs from the first only in case.
const std::string kIni =
    "; settings of the overview programs\n"
    "[Paths]\n"
    "  Charts =  /data/charts  \n"
    "Empty=\n"
    "Quoted = \"  spaced value  \"\n"
    "Single='x'\n"
    "Unbalanced=\"abc\n"
    "Inner=a \"b\" c\n"
    "Trailing=keep ; this\n"
    ";Commented=yes\n"
    "NoEquals\n"
    "Dup=first\n"
    "Dup=second\n"
    "Two==x\n"
    "\n"
    "[paths]\n"
    "Later=in the second section of that name\n"
    "[Window] \n"
    "Left=10\n";

// The same layout with CRLF line ends. The expected values show that the carriage return never
// ends up in a value, even where a trailing blank comes before it, as in "Left = 20 ".
const std::string kCrlfIni = "[Paths]\r\nCharts=/c\r\nEmpty=\r\n[Window]\r\nLeft = 20 \r\n";

// The leading byte order mark has to be skipped, or the first line would no longer read as a
// section header.
const std::string kBomIni = "\xEF\xBB\xBF[Paths]\nCharts=/bom\n";

// One lookup: the text to write to disk, the arguments passed unchanged to
// GetPrivateProfileString, and the string it must return.
struct Case {
    const char* what;
    const std::string* ini;
    const char* section;
    const char* key;
    const char* defaultValue;
    // Buffer size: at most size - 1 characters come back. So "/data/charts" with size 5 gives
    // "/dat", and a size of 0 or 1 gives "" even when the default is returned.
    std::size_t size;
    const char* expected;
};

// Defaults are treated like values: they are cut to size - 1 ("default" with size 4 gives "def")
// and lose trailing blanks but keep leading ones (" d  " gives " d").
const Case kCases[] = {
    {"plain key, blanks trimmed", &kIni, "Paths", "Charts", "dflt", 255, "/data/charts"},
    {"section and key ignore case", &kIni, "PATHS", "cHARTS", "dflt", 255, "/data/charts"},
    {"empty value is not the default", &kIni, "Paths", "Empty", "dflt", 255, ""},
    {"missing key", &kIni, "Paths", "Nothing", "dflt", 255, "dflt"},
    {"missing section", &kIni, "Colours", "Charts", "dflt", 255, "dflt"},
    {"double quotes dropped", &kIni, "Paths", "Quoted", "", 255, "  spaced value  "},
    {"single quotes dropped", &kIni, "Paths", "Single", "", 255, "x"},
    {"unbalanced quote kept", &kIni, "Paths", "Unbalanced", "", 255, "\"abc"},
    {"inner quotes kept", &kIni, "Paths", "Inner", "", 255, "a \"b\" c"},
    {"no inline comments", &kIni, "Paths", "Trailing", "", 255, "keep ; this"},
    {"comment line is no key", &kIni, "Paths", "Commented", "dflt", 255, "dflt"},
    {"comment marker is no key", &kIni, "Paths", ";Commented", "dflt", 255, "dflt"},
    {"line without '=' has no value", &kIni, "Paths", "NoEquals", "dflt", 255, "dflt"},
    {"first key wins", &kIni, "Paths", "Dup", "", 255, "first"},
    {"value may hold '='", &kIni, "Paths", "Two", "", 255, "=x"},
    {"first section wins", &kIni, "Paths", "Later", "dflt", 255, "dflt"},
    {"later section", &kIni, "window", "LEFT", "", 255, "10"},
    {"cut to size - 1", &kIni, "Paths", "Charts", "", 5, "/dat"},
    {"size 1 leaves nothing", &kIni, "Paths", "Charts", "", 1, ""},
    {"size 0 leaves nothing", &kIni, "Paths", "Charts", "dflt", 0, ""},
    {"default cut too", &kIni, "Paths", "Nothing", "default", 4, "def"},
    {"default loses trailing blanks", &kIni, "Paths", "Nothing", " d  ", 255, " d"},
    {"CRLF value", &kCrlfIni, "Paths", "Charts", "", 255, "/c"},
    {"CRLF empty value", &kCrlfIni, "Paths", "Empty", "dflt", 255, ""},
    {"CRLF later section", &kCrlfIni, "Window", "Left", "", 255, "20"},
    {"byte order mark skipped", &kBomIni, "Paths", "Charts", "", 255, "/bom"},
};

// Every case rewrites the same file name, so each lookup sees only its own text. SCOPED_TRACE
// names the failing case.
TEST(Settings, ReadsIniTexts) {
    TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.Write("case.ini", *c.ini);
        EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.defaultValue, c.size, path),
                  c.expected);
    }
}

// "folder.ini" is a directory with an ini name, so it cannot be read as a file. Together with an
// absent file, a missing parent directory and an empty path, it must give the default.
TEST(Settings, MissingOrUnreadableFileGivesDefault) {
    TempDir dir;
    dir.MakeDir("folder.ini");
    for (const std::string& path : {dir / "absent.ini", dir / "no/such/dir/x.ini",
                                    dir / "folder.ini", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetPrivateProfileString("Paths", "Charts", "dflt", 255, path), "dflt");
    }
}

// Both the directory and the file name are asked for in a different case from their spelling on
// disk, so every path component has to be matched ignoring case.
TEST(Settings, FileNameIgnoresCase) {
    TempDir dir;
    dir.Write("sub/helmark.ini", kIni);
    EXPECT_EQ(GetPrivateProfileString("Paths", "Charts", "", 255, dir / "SUB/Helmark.INI"),
              "/data/charts");
}

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentTest : public ::testing::Test {
protected:
    // Each name appears once in saved_. A name that was unset before the test is removed again,
    // not set to an empty string.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // Passing nullptr removes the variable, which is different from setting it to "".
    // WindowsDirectoryFallsBackInOrder depends on telling the two apart.
    void Set(const std::string& name, const char* value) {
        Save(name);
        if (value != nullptr) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    // Only the first call for a name records anything, so TearDown restores the value from before
    // the test rather than one set part way through it.
    void Save(const std::string& name) {
        for (const auto& entry : saved_) {
            if (entry.first == name) return;
        }
        const char* old = ::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    // Each entry is a variable name and its old value; nullopt means the variable was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The fallback order is a non-empty WINDIR, then a non-empty XDG_CONFIG_HOME, then HOME with
// "/.config" appended. An empty value counts the same as an unset one.
TEST_F(EnvironmentTest, WindowsDirectoryFallsBackInOrder) {
    Set("WINDIR", "/w");
    Set("XDG_CONFIG_HOME", "/x");
    Set("HOME", "/h");
    EXPECT_EQ(platform::WindowsDirectory(), "/w");
    Set("WINDIR", "");
    EXPECT_EQ(platform::WindowsDirectory(), "/x");
    Set("WINDIR", nullptr);
    EXPECT_EQ(platform::WindowsDirectory(), "/x");
    Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(platform::WindowsDirectory(), "/h/.config");
    Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::WindowsDirectory(), "/h/.config");
}

// A name with no slash is looked up only in WindowsDirectory, ignoring case, so "Helmark.ini"
// finds helmark.ini there. "local.ini" in the working directory is not found; "./local.ini" is,
// because it is a path.
TEST_F(EnvironmentTest, BareNameIsFoundInWindowsDirectoryOnly) {
    TempDir windows;
    TempDir work;
    windows.Write("helmark.ini", "[Paths]\nCharts=/from/windir\n");
    work.Write("local.ini", "[Paths]\nCharts=/from/cwd\n");
    Set("WINDIR", windows.path().c_str());

    // The working directory belongs to the whole process, so it is changed back at the end for the
    // tests that follow.
    const std::string before = platform::CurrentDirectory();
    ASSERT_TRUE(platform::ChangeDirectory(work.path()));
    EXPECT_EQ(GetPrivateProfileString("Paths", "Charts", "none", 255, "Helmark.ini"),
              "/from/windir");
    EXPECT_EQ(GetPrivateProfileString("Paths", "Charts", "none", 255, "local.ini"), "none");
    EXPECT_EQ(GetPrivateProfileString("Paths", "Charts", "none", 255, "./local.ini"),
              "/from/cwd");
    EXPECT_TRUE(platform::ChangeDirectory(before));
}

}  // namespace
