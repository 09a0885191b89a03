// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "system.h"
#include "temp_dir.h"

namespace {

using platform::CurrentDirectory;
using platform::ResolveCaseInsensitive;

// A small tree of names that differ only in letter case; the test goes back to the
// directory it started in.
class SystemTest : public ::testing::Test {
protected:
    // "both" holds three names that differ only in case, to test which one wins. "mixed" holds a
    // file DATA and a directory Data, so a component in the middle of a path must match a
    // directory.
    void SetUp() override {
        // Recorded before any test moves. TearDown changes back here and reports a failure if it
        // cannot.
        startDirectory_ = CurrentDirectory();
        tree_.Write("charts/abcdefgh.a01", "tile");
        tree_.Write("charts/Sub/Deep/tile.pcx", "tile");
        tree_.Write("both/Readme.txt", "1");
        tree_.Write("both/README.TXT", "2");
        tree_.Write("both/readme.txt", "3");
        tree_.Write("mixed/DATA", "a file where a directory is wanted");
        tree_.Write("mixed/Data/x.bin", "x");
    }
    void TearDown() override { EXPECT_TRUE(platform::ChangeDirectory(startDirectory_)); }

    TempDir tree_;
    std::string startDirectory_;
};

// Paths are relative to the tree root, and an empty expected value means no match. The results
// keep "." and ".." and a trailing slash after a directory, and they collapse a doubled slash. A
// trailing slash after a file gives no match.
const struct {
    const char* path;
    const char* expected;
} kResolveCases[] = {
    {"charts/abcdefgh.a01", "charts/abcdefgh.a01"},
    {"CHARTS/ABCDEFGH.A01", "charts/abcdefgh.a01"},
    {"charts/sub/deep/TILE.PCX", "charts/Sub/Deep/tile.pcx"},
    {"charts/./SUB/../ABCDEFGH.A01", "charts/./Sub/../abcdefgh.a01"},
    {"Charts//abcdefgh.A01", "charts/abcdefgh.a01"},
    {"CHARTS", "charts"},
    {"CHARTS/SUB/", "charts/Sub/"},
    {"both/readme.txt", "both/readme.txt"},  // the exact name wins
    {"both/Readme.txt", "both/Readme.txt"},
    {"both/ReadMe.TXT", "both/README.TXT"},  // first in byte order
    {"mixed/data/x.bin", "mixed/Data/x.bin"},  // only a directory can lead on
    {"mixed/data", "mixed/DATA"},
    {"charts/missing.a01", ""},
    {"nothing/abcdefgh.a01", ""},
    {"charts/abcdefgh.a01/x", ""},
    {"charts/ABCDEFGH.A01/", ""},
};

// The expected value is joined to the tree root only when it is non-empty, so absolute input gives
// the root prefix back unchanged.
TEST_F(SystemTest, ResolvesAbsolutePaths) {
    for (const auto& c : kResolveCases) {
        SCOPED_TRACE(c.path);
        const std::string expected = *c.expected ? tree_ / c.expected : std::string();
        EXPECT_EQ(ResolveCaseInsensitive(tree_ / c.path), expected);
    }
}

// Relative input gives relative output. "../" resolves from charts/Sub. An empty path and a path
// containing a NUL byte both give "".
TEST_F(SystemTest, ResolvesRelativePaths) {
    ASSERT_TRUE(platform::ChangeDirectory(tree_.path()));
    for (const auto& c : kResolveCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ResolveCaseInsensitive(c.path), c.expected);
    }
    ASSERT_TRUE(platform::ChangeDirectory("charts/Sub"));
    EXPECT_EQ(ResolveCaseInsensitive("../ABCDEFGH.A01"), "../abcdefgh.a01");
    EXPECT_EQ(ResolveCaseInsensitive(""), "");
    EXPECT_EQ(ResolveCaseInsensitive(std::string("deep\0x", 6)), "");
}

// FileExists also ignores case. "Mixed/data" matches the regular file DATA, which is first in byte
// order, while a directory counts as not existing.
TEST_F(SystemTest, FileExistsForRegularFilesOnly) {
    EXPECT_TRUE(platform::FileExists(tree_ / "CHARTS/ABCDEFGH.A01"));
    EXPECT_TRUE(platform::FileExists(tree_ / "Mixed/data"));
    EXPECT_FALSE(platform::FileExists(tree_ / "charts"));
    EXPECT_FALSE(platform::FileExists(tree_ / "charts/nope"));
    EXPECT_FALSE(platform::FileExists(""));
}

// SystemDirectory is the directory the test started in, and it does not follow later
// ChangeDirectory calls. A failed change leaves the current directory as it was and sets error to
// the system's message for the cause.
TEST_F(SystemTest, ChangeDirectory) {
    const std::string system = platform::SystemDirectory();
    EXPECT_EQ(system, startDirectory_);

    struct {
        std::string path;
        const char* error;
    } failures[] = {
        {tree_ / "nope", "No such file or directory"},
        {tree_ / "charts/abcdefgh.a01", "Not a directory"},
        {"", "No such file or directory"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.path);
        std::string error;
        EXPECT_FALSE(platform::ChangeDirectory(f.path, &error));
        EXPECT_EQ(error, f.error);
        EXPECT_EQ(CurrentDirectory(), startDirectory_);
    }

    // The case-insensitive change lands in charts/Sub, and CurrentDirectory reports that spelling
    // as it is on disk.
    ASSERT_TRUE(platform::ChangeDirectory(tree_ / "CHARTS/SUB"));
    EXPECT_EQ(CurrentDirectory(), tree_ / "charts/Sub");
    EXPECT_EQ(platform::SystemDirectory(), system);
}

// Exactly one slash separates the parts, even when dir already ends in '/'. An absolute path
// replaces dir, and an empty part yields the other part unchanged.
TEST(System, JoinPath) {
    const struct {
        const char* dir;
        const char* path;
        const char* expected;
    } cases[] = {
        {"a", "b", "a/b"}, {"a/", "b/c", "a/b/c"}, {"", "b", "b"}, {"a", "/abs", "/abs"},
        {"/", "x", "/x"},  {"a", "", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dir << " + " << c.path);
        EXPECT_EQ(platform::JoinPath(c.dir, c.path), c.expected);
    }
}

// Known errno values give the standard messages. For an unknown number, the text only has to
// contain that number.
TEST(System, ErrorText) {
    EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::ErrorText(EACCES), "Permission denied");
    EXPECT_NE(platform::ErrorText(987654).find("987654"), std::string::npos);
}

// Four threads make 200 rounds each, with even threads asking for ENOENT and odd threads for
// EACCES, so a message shared between threads would show up as a mismatch. Each thread counts only
// in its own slot of wrong.
TEST_F(SystemTest, SafeOnSeveralThreads) {
    const std::string path = tree_ / "CHARTS/SUB/DEEP/TILE.PCX";
    const std::string expected = tree_ / "charts/Sub/Deep/tile.pcx";
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (ResolveCaseInsensitive(path) != expected) ++wrong[t];
                const int errnum = (t % 2 == 0) ? ENOENT : EACCES;
                const char* text = errnum == ENOENT ? "No such file or directory"
                                                    : "Permission denied";
                if (platform::ErrorText(errnum) != text) ++wrong[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// The probe library sits outside the test program's library path: its bare name
// is found only after it has been loaded by path.
TEST(System, LoadLibraryThenBindByBareName) {
    // Before any load by path, the bare name cannot be bound, and the error names the library.
    std::string error;
    EXPECT_EQ(platform::BindExport(PROBE_LIBRARY_NAME, "ProbeAnswer", &error), nullptr);
    EXPECT_NE(error.find(PROBE_LIBRARY_NAME), std::string::npos) << error;

    error.clear();
    EXPECT_FALSE(platform::LoadLibrary("/nonexistent/libnothing.so", &error));
    EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;

    // Loaded under a name in other letter case, as a Windows program may spell it.
    std::string path = PROBE_LIBRARY_PATH;
    // Only the part after the last slash is upper-cased, so the directory part still points to
    // where the library really is.
    const std::size_t slash = path.rfind('/');
    for (std::size_t i = slash + 1; i < path.size(); ++i) {
        path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
    }
    ASSERT_TRUE(platform::LoadLibrary(path, &error)) << error;

    // Binding works under the name as given, even though the library was loaded under an
    // upper-cased file name.
    void* address = platform::BindExport(PROBE_LIBRARY_NAME, "ProbeAnswer", &error);
    ASSERT_NE(address, nullptr) << error;
    // ProbeAnswer computes x * 3 + 1, so 4 gives 13.
    EXPECT_EQ(reinterpret_cast<int (*)(int)>(address)(4), 13);

    error.clear();
    // For an export that does not exist, the call returns null and the error names the symbol.
    EXPECT_EQ(platform::BindExport(PROBE_LIBRARY_NAME, "NoSuchExport", &error), nullptr);
    EXPECT_NE(error.find("NoSuchExport"), std::string::npos) << error;
}

// A library that was never loaded, or an empty name, gives null with a non-empty error.
TEST(System, BindExportOfMissingLibraryFails) {
    std::string error;
    EXPECT_EQ(platform::BindExport("libzplatform-none.so", "ReadPCX", &error), nullptr);
    EXPECT_NE(error.find("libzplatform-none.so"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(platform::BindExport("", "ReadPCX", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
