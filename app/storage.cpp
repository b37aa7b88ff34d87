// storage.cpp -- reading a file whole, over each platform's openToRead
#include "storage.h"

namespace storage {

bool readFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes, bool& missing,
              std::string& error) {
    std::FILE* f = openToRead(path, missing, error);
    if (f == nullptr)
        return false;
    // One byte more than allowed tells a file that is too large.
    bytes.assign(maxSize + 1, 0);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || n > maxSize) {
        error = failed ? "cannot read " + path : path + " is too large";
        return false;
    }
    bytes.resize(n);
    return true;
}

} // namespace storage
