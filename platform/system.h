// SPDX-License-Identifier: MIT
// Directories, files named without regard to letter case, and run-time libraries.
#pragma once

#include <string>

namespace platform {

// The "system directory" the programs change to at start-up. Linux has none: it is the
// directory the program was started in, so relative paths keep their meaning.
std::string SystemDirectory();

std::string CurrentDirectory();
// Changes the process's current directory; false (and nothing changes) on failure,
// with `error` set to the system's message when given. A directory whose name differs
// only in letter case is found as ResolveCaseInsensitive finds it.
bool ChangeDirectory(const std::string& path, std::string* error = nullptr);

// Joins a directory and a path; an absolute `path` is returned as it is. An empty
// directory means the process's current directory (the path stays relative).
std::string JoinPath(const std::string& dir, const std::string& path);

// The path of an existing file or directory that `path` names, matching each name in
// its directory without regard to letter case when the exact name does not exist
// (so ABCDEFGH.A01 finds abcdefgh.a01). An exact match always wins; among several
// case-insensitive matches the first in byte order is taken. Empty when nothing matches.
std::string ResolveCaseInsensitive(const std::string& path);

// True when a regular file exists at `path`, matched as ResolveCaseInsensitive does.
bool FileExists(const std::string& path);

// Opens a regular file for reading, matched as ResolveCaseInsensitive does; the file
// descriptor, or -1 with errno set. Anything but a regular file (a FIFO, a device, a
// directory) is refused at once, without waiting for a writer.
int OpenRegularFile(const std::string& path);

// The operating system's message for an errno value.
std::string ErrorText(int errnum);

// Loads a shared library and keeps it loaded for the life of the process; the handle is
// not returned, as the programs never free it. False when it cannot be loaded. A path
// with a directory that does not exist as written is matched as ResolveCaseInsensitive
// does.
bool LoadLibrary(const std::string& path, std::string* error = nullptr);

// The address of `symbol` in the library `libraryName` (a bare name such as
// "libzarn321.so": the copy already loaded, or one found through the program's library
// search path). Null, with `error` set, when the library or the export is missing.
void* BindExport(const std::string& libraryName, const std::string& symbol,
                 std::string* error = nullptr);

// The same, bound at its first use and kept for the life of the process: the answer,
// an address or a failure, is given again to every later call (a missing library is
// looked for once). Safe from several threads.
void* BindExportOnce(const std::string& libraryName, const std::string& symbol,
                     std::string* error = nullptr);

}  // namespace platform
