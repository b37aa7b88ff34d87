// player_keys.h -- the keys that hold the player's names on world boards, kept in keys.txt in the
// data folder: one "NAME KEY" line per name, the key last (a name may hold spaces)
#pragma once

#include <string>
#include <vector>

struct PlayerKey {
    std::string name;
    std::string key;
};

// A key as boards hand them out: 16 to 128 letters and digits. Anything else is not kept.
bool plausibleKey(const std::string& key);

// Reads the lines it understands; blank and unreadable lines are left out.
std::vector<PlayerKey> parsePlayerKeys(const std::string& text);
std::string formatPlayerKeys(const std::vector<PlayerKey>& keys);

// Names are compared without case, as the boards compare them.
const PlayerKey* findPlayerKey(const std::vector<PlayerKey>& keys, const std::string& name);
// Sets the name's key, in place of the one it had.
void setPlayerKey(std::vector<PlayerKey>& keys, const std::string& name, const std::string& key);

// keys.txt in the data folder: loaded (nothing when missing; false when unreadable) and saved
// whole, atomically, readable by the player alone.
bool loadPlayerKeys(const std::string& folder, std::vector<PlayerKey>& keys, std::string& error);
bool savePlayerKeys(const std::string& folder, const std::vector<PlayerKey>& keys,
                    std::string& error);
std::string playerKeysPath(const std::string& folder);
