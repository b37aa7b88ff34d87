// player_keys.cpp -- keys.txt read, changed and written whole
#include "player_keys.h"

#include <cctype>

#include "storage.h"

namespace {
// Far more than the names anyone keeps; a larger file is not the game's.
constexpr size_t MaxKeysFileSize = 64 * 1024;

// Compares byte by byte, so a difference in length settles it before the loop. The casts matter:
// std::tolower is undefined for a negative char other than EOF, and bytes above 127 can be
// negative.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
} // namespace

bool plausibleKey(const std::string& key) {
    if (key.size() < 16 || key.size() > 128)
        return false;
    for (char c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// Cuts each line at its last space, so "Ann Lee KEY" gives the name "Ann Lee". A line with no
// space, or whose last space is its first character, has no name and is skipped.
std::vector<PlayerKey> parsePlayerKeys(const std::string& text) {
    std::vector<PlayerKey> keys;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        // After a last line without a newline this lands one past the size, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t space = line.rfind(' ');
        if (space == std::string::npos || space == 0)
            continue;
        PlayerKey k{line.substr(0, space), line.substr(space + 1)};
        // Where a name comes twice, in whatever case, the first line with a plausible key wins.
        if (plausibleKey(k.key) && findPlayerKey(keys, k.name) == nullptr)
            keys.push_back(std::move(k));
    }
    return keys;
}

std::string formatPlayerKeys(const std::vector<PlayerKey>& keys) {
    std::string text;
    for (const PlayerKey& k : keys)
        text += k.name + " " + k.key + "\n";
    return text;
}

// The result points into the vector, so adding a name through setPlayerKey can leave it dangling.
const PlayerKey* findPlayerKey(const std::vector<PlayerKey>& keys, const std::string& name) {
    for (const PlayerKey& k : keys)
        if (sameName(k.name, name))
            return &k;
    return nullptr;
}

// A match keeps its old spelling: setting "ANN" where "Ann" is stored changes the key alone.
void setPlayerKey(std::vector<PlayerKey>& keys, const std::string& name, const std::string& key) {
    for (PlayerKey& k : keys)
        if (sameName(k.name, name)) {
            k.key = key;
            return;
        }
    keys.push_back({name, key});
}

std::string playerKeysPath(const std::string& folder) {
    return storage::joinPath(folder, "keys.txt");
}

bool loadPlayerKeys(const std::string& folder, std::vector<PlayerKey>& keys, std::string& error) {
    std::vector<uint8_t> bytes;
    bool missing = false;
    keys.clear();
    // A missing file counts as success with no keys. Any other failed read returns false, also
    // with keys emptied, so saving after it would lose what the file held.
    if (!storage::readFile(playerKeysPath(folder), MaxKeysFileSize, bytes, missing, error))
        return missing;
    keys = parsePlayerKeys(std::string(bytes.begin(), bytes.end()));
    return true;
}

bool savePlayerKeys(const std::string& folder, const std::vector<PlayerKey>& keys,
                    std::string& error) {
    std::string text = formatPlayerKeys(keys);
    return storage::writeFileAtomically(playerKeysPath(folder),
                                        std::vector<uint8_t>(text.begin(), text.end()), error);
}
