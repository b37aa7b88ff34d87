// posix_storage.cpp -- the game's data folder under the XDG data home, and atomic writes on POSIX
#include "storage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

namespace {
// Cuts the path at each slash and at its end, because mkdir creates only the last part of a path:
// "/home/a/b" is tried as "/home", "/home/a" and "/home/a/b". Counting from 1 keeps the leading
// slash from giving an empty name, which mkdir would refuse.
bool makeFolder(const std::string& path, std::string& error) {
    // Every missing parent too, as mkdir -p does.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        // A folder that exists already is no failure, so this can run at every start. The mode
        // 0700 goes to new folders alone; existing ones keep theirs.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the finished path is checked to be
    // a folder.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}
} // namespace

// With XDG_DATA_HOME unset and HOME=/home/a the result is /home/a/.local/share/rockblast. The
// folder is set before it is created, so it is fit for use only when this returns true.
bool dataFolder(std::string& folder, std::string& error) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base;
    // The XDG rule: a relative or empty value is ignored.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            error = "no home folder (HOME is not set)";
            return false;
        }
        base = std::string(home) + "/.local/share";
    }
    folder = base + "/rockblast";
    if (!makeFolder(folder, error))
        return false;
    // makeFolder accepts an existing folder whatever its permissions, so write access is asked for
    // separately.
    if (::access(folder.c_str(), W_OK) != 0) {
        error = folder + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Builds the name alone and neither creates nor checks anything on disk. An empty result means
// that neither variable holds an absolute path.
std::string configFile() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/')
        return std::string(configHome) + "/rockblast/rockblast.conf";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        return "";
    return std::string(home) + "/.config/rockblast/rockblast.conf";
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

// Fills a neighbouring file, then renames it over the path in one step, so a reader finds the old
// content or the new, not a mixture. The neighbour shares the path's folder because rename cannot
// cross file systems.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
    std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // A temporary file left by an earlier run keeps its mode through O_CREAT: the player's files
    // (keys among them) are theirs alone whatever it was.
    if (::fchmod(fd, 0600) != 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // One write may take fewer bytes than it was offered: if the first of 10 bytes' calls takes 6,
    // the next starts at offset 6 and offers 4.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // The bytes must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::FILE* openToRead(const std::string& path, bool& missing, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Lets the caller tell an absent file from one that cannot be opened; the error text is filled
    // in for both.
    missing = f == nullptr && errno == ENOENT;
    if (f == nullptr)
        error = "cannot open " + path + ": " + std::strerror(errno);
    return f;
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void removeFile(const std::string& path) {
    ::unlink(path.c_str());
}

namespace {
std::string formatNow(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    // The longer of the two formats used here gives 16 characters and the terminator.
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}
} // namespace

std::string localDateTime() {
    return formatNow("%Y-%m-%d %H:%M");
}

// Fixed-width fields from year down to second make names sort by time; two calls within one second
// give the same stamp.
std::string fileStamp() {
    return formatNow("%Y%m%d-%H%M%S");
}

} // namespace storage
