// SPDX-License-Identifier: MIT
#include "system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

namespace {

// getcwd with a buffer that grows as needed; empty when the directory is gone.
std::string QueryCurrentDirectory() {
    std::vector<char> buffer(256);
    while (true) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

// strerror_r comes in two flavours; each overload takes the result of one of them.
[[maybe_unused]] const char* StrerrorResult(int rc, const char* buffer) {
    return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorResult(const char* message, const char*) { return message; }

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

enum class Kind { Missing, Directory, Other };

Kind KindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return b[i] == '\0';
}

class DirectoryStream {
public:
    explicit DirectoryStream(const std::string& path)
        : dir_(::opendir(path.empty() ? "." : path.c_str())) {}
    ~DirectoryStream() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;

    // The next entry's name, or null at the end (or when the directory cannot be read).
    const char* Next() {
        if (dir_ == nullptr) return nullptr;
        const dirent* entry = ::readdir(dir_);
        return entry != nullptr ? entry->d_name : nullptr;
    }

private:
    DIR* dir_;
};

// `base` joined with `name`, where an empty base is the current directory.
std::string Child(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + '/' + name;
}

// The name in directory `base` that matches `name`: the exact name when it exists,
// else the first case-insensitive match in byte order. With `needDirectory`, only
// directories count.
std::optional<std::string> MatchInDirectory(const std::string& base, const std::string& name,
                                            bool needDirectory) {
    auto fits = [&](const std::string& candidate) {
        const Kind kind = KindOf(Child(base, candidate));
        return needDirectory ? kind == Kind::Directory : kind != Kind::Missing;
    };
    if (fits(name)) return name;

    std::optional<std::string> best;
    DirectoryStream dir(base);
    while (const char* entry = dir.Next()) {
        if (!EqualsIgnoringCase(name, entry)) continue;
        std::string candidate(entry);
        if (best && *best <= candidate) continue;
        if (fits(candidate)) best = std::move(candidate);
    }
    return best;
}

std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
}

std::string DlErrorText(const char* fallback) {
    const char* text = ::dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

// Captures the start-up directory while static objects are initialised, before the
// program can change directory.
[[maybe_unused]] const bool g_startDirectoryCaptured = (SystemDirectory(), true);

}  // namespace

std::string SystemDirectory() {
    static const std::string startDirectory = QueryCurrentDirectory();
    return startDirectory;
}

std::string CurrentDirectory() { return QueryCurrentDirectory(); }

bool ChangeDirectory(const std::string& path, std::string* error) {
    if (HasNul(path)) {
        SetError(error, ErrorText(EINVAL));
        return false;
    }
    if (::chdir(path.c_str()) == 0) return true;
    const int failure = errno;
    if (failure == ENOENT || failure == ENOTDIR) {
        // The name may differ from the directory's only in letter case.
        const std::string resolved = ResolveCaseInsensitive(path);
        if (!resolved.empty() && resolved != path && ::chdir(resolved.c_str()) == 0) return true;
    }
    SetError(error, ErrorText(failure));
    return false;
}

std::string JoinPath(const std::string& dir, const std::string& path) {
    if (dir.empty() || (!path.empty() && path.front() == '/')) return path;
    if (path.empty()) return dir;
    return Child(dir, path);
}

std::string ResolveCaseInsensitive(const std::string& path) {
    if (path.empty() || HasNul(path)) return {};
    if (KindOf(path) != Kind::Missing) return path;

    const bool absolute = path.front() == '/';
    const bool trailingSlash = path.back() == '/';
    const std::vector<std::string> parts = SplitComponents(path);
    std::string resolved = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        const bool last = i + 1 == parts.size();
        if (name == "." || name == "..") {
            resolved = Child(resolved, name);
            continue;
        }
        const auto match = MatchInDirectory(resolved, name, !last || trailingSlash);
        if (!match) return {};
        resolved = Child(resolved, *match);
    }
    if (trailingSlash && !parts.empty()) resolved += '/';
    return KindOf(resolved) != Kind::Missing ? resolved : std::string();
}

bool FileExists(const std::string& path) {
    const std::string resolved = ResolveCaseInsensitive(path);
    if (resolved.empty()) return false;
    struct stat st {};
    return ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const std::string& path) {
    std::string file = ResolveCaseInsensitive(path);
    if (file.empty()) file = path;
    if (file.empty() || HasNul(file)) {
        errno = ENOENT;
        return -1;
    }
    // A FIFO would hold the open until a writer came (for ever, when none does) and a
    // device may act on being opened: the path is looked at first and such paths are
    // never opened. The open does not block and is checked again with fstat, in case
    // the path changed in between.
    const auto notRegular = [](mode_t mode) { return S_ISDIR(mode) ? EISDIR : EINVAL; };
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = notRegular(st.st_mode);
        return -1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    int failure = 0;
    if (::fstat(fd, &st) != 0) failure = errno;
    else if (!S_ISREG(st.st_mode)) failure = notRegular(st.st_mode);
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) failure = errno;
    if (failure != 0) {
        ::close(fd);
        errno = failure;
        return -1;
    }
    return fd;
}

std::string ErrorText(int errnum) {
    char buffer[256] = {};
    const char* message = StrerrorResult(::strerror_r(errnum, buffer, sizeof buffer), buffer);
    if (message == nullptr || *message == '\0') return "Unknown error " + std::to_string(errnum);
    return message;
}

bool LoadLibrary(const std::string& path, std::string* error) {
    if (path.empty() || HasNul(path)) {
        SetError(error, "invalid library path");
        return false;
    }
    std::string target = path;
    if (path.find('/') != std::string::npos && KindOf(path) == Kind::Missing) {
        const std::string resolved = ResolveCaseInsensitive(path);
        if (!resolved.empty()) target = resolved;
    }
    // The handle is dropped on purpose: the library stays loaded for the life of the process.
    if (::dlopen(target.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) return true;
    SetError(error, DlErrorText("cannot load library"));
    return false;
}

void* BindExport(const std::string& libraryName, const std::string& symbol, std::string* error) {
    if (libraryName.empty() || HasNul(libraryName)) {
        SetError(error, "invalid library name");
        return nullptr;
    }
    if (symbol.empty() || HasNul(symbol)) {
        SetError(error, "invalid export name");
        return nullptr;
    }
    // A bare name finds the copy already loaded or searches the program's library path.
    // The handle is never closed, so the address stays valid.
    void* library = ::dlopen(libraryName.c_str(), RTLD_NOW);
    if (library == nullptr && libraryName.find('/') == std::string::npos) {
        // The program's own directory, which its library path names: tried by hand too,
        // for when the search starts from another object (a sanitizer's runtime that
        // stands in for dlopen searches its own path, not the program's).
        const std::string first = DlErrorText("cannot load library");
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            std::string dir(self, static_cast<std::size_t>(n));
            dir.erase(dir.rfind('/') + 1);
            library = ::dlopen((dir + libraryName).c_str(), RTLD_NOW);
        }
        if (library == nullptr) {
            SetError(error, first);
            return nullptr;
        }
    }
    if (library == nullptr) {
        SetError(error, DlErrorText("cannot load library"));
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(library, symbol.c_str());
    if (address == nullptr) {
        SetError(error, DlErrorText("export has no address"));
        return nullptr;
    }
    return address;
}

void* BindExportOnce(const std::string& libraryName, const std::string& symbol,
                     std::string* error) {
    struct Bound {
        void* address = nullptr;
        std::string error;
    };
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, Bound> bound;
    std::lock_guard lock(mutex);
    auto [it, added] = bound.try_emplace({libraryName, symbol});
    if (added) it->second.address = BindExport(libraryName, symbol, &it->second.error);
    if (!it->second.address && error) *error = it->second.error;
    return it->second.address;
}

}  // namespace platform
