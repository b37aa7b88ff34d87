// score_keeper.cpp -- the best-ten table's text form, and storing each finished game's replay
#include "score_keeper.h"

#include <cinttypes>
#include <cstring>
#include <sstream>

#include "replay_file.h"
#include "storage.h"

namespace {

const char* const TableHeader = "ROCKBLAST scores 1";
const char* const TableName = "scores.txt";
const char* const LastGameName = "last.rbr";
// Ten lines as formatScoreTable writes them, at the widest fields the parser takes, come to 10 *
// 99 + 19 = 1009 bytes with the header, well under this.
constexpr size_t MaxTableSize = 4096;

// The length limit keeps std::stoi in range: nine digits reach 999999999 at most, which fits an
// int32_t. Signs and empty fields are refused.
bool digitsOnly(const std::string& s, size_t maxLength) {
    if (s.empty() || s.size() > maxLength)
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Checks the shape only: a 9 in the pattern stands for any digit and other characters for
// themselves, so "2026-99-99" passes. The length test comes first so that the loop stays inside
// the pattern.
bool isDate(const std::string& day, const std::string& time) {
    auto shaped = [](const std::string& s, const char* pattern) {
        if (s.size() != std::strlen(pattern))
            return false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (pattern[i] == '9' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i])
                return false;
        }
        return true;
    };
    return shaped(day, "9999-99-99") && shaped(time, "99:99");
}

// The name is joined to the data folder, and keep may later delete that file. Refusing slashes and
// a leading dot means a line in the table cannot point outside the folder.
bool isReplayName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

} // namespace

// One bad line fails the whole table, and the entries read before it stay in the vector, so the
// caller must clear them.
bool parseScoreTable(const std::string& text, std::vector<ScoreEntry>& entries) {
    entries.clear();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != TableHeader)
        return false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string score, level, day, time, replay, extra;
        // Exactly five fields are needed; the date and the time are two of them, joined again
        // below. A blank line fails here too.
        if (!(fields >> score >> level >> day >> time >> replay) || (fields >> extra))
            return false;
        if (!digitsOnly(score, 9) || !digitsOnly(level, 6) || !isDate(day, time) ||
            !isReplayName(replay) || entries.size() == BestScoreCount)
            return false;
        ScoreEntry e;
        e.score = std::stoi(score);
        e.level = std::stoi(level);
        e.date = day + " " + time;
        e.replay = replay;
        // Equal scores may follow each other, but a rising one is refused, because placeInTable
        // relies on the descending order.
        if (!entries.empty() && entries.back().score < e.score)
            return false;
        entries.push_back(e);
    }
    return true;
}

std::string formatScoreTable(const std::vector<ScoreEntry>& entries) {
    std::string text = std::string(TableHeader) + "\n";
    for (const ScoreEntry& e : entries) {
        text += std::to_string(e.score) + " " + std::to_string(e.level) + " " + e.date + " " +
                e.replay + "\n";
    }
    return text;
}

// Passing equal scores puts the newer game after them: with 500, 300, 300, 100 a new 300 gets
// place 3. In a full table, a score equal to the last one does not get in.
size_t placeInTable(const std::vector<ScoreEntry>& entries, int32_t score) {
    size_t place = 0;
    while (place < entries.size() && entries[place].score >= score)
        ++place;
    return place < BestScoreCount ? place : BestScoreCount;
}

bool loadScoreTable(const std::string& folder, std::vector<ScoreEntry>& entries, std::FILE* err) {
    std::string path = storage::joinPath(folder, TableName);
    std::vector<uint8_t> bytes;
    bool missing = false;
    std::string error;
    entries.clear();
    // A missing file is an ordinary empty table. Any other failed read goes on to be set aside,
    // like a table that does not parse.
    if (!storage::readFile(path, MaxTableSize, bytes, missing, error)) {
        if (missing)
            return true;
    } else if (parseScoreTable(std::string(bytes.begin(), bytes.end()), entries)) {
        return true;
    }
    // Damaged, foreign or unreadable: keep it for whoever wants to look, and start afresh.
    std::string aside = path + ".damaged-" + storage::fileStamp();
    if (storage::renameFile(path, aside))
        std::fprintf(err, "rockblast: the score table %s was damaged and is set aside as %s\n",
                     path.c_str(), aside.c_str());
    else
        std::fprintf(err, "rockblast: the score table %s is damaged and cannot be set aside\n",
                     path.c_str());
    // A failed parse may have left some entries behind; the caller is to see none.
    entries.clear();
    return false;
}

bool ScoreKeeper::ready() {
    if (!triedFolder) {
        // Set before the attempt, so a folder that failed is not tried again by this object.
        triedFolder = true;
        std::string error;
        folderOk = storage::dataFolder(folder, error);
        if (!folderOk)
            sayNotKept(error);
    }
    return folderOk;
}

// The first failure is the one reported, whatever its cause; later ones stay silent, though keep
// goes on trying to write.
void ScoreKeeper::sayNotKept(const std::string& why) {
    if (saidNotKept)
        return;
    saidNotKept = true;
    std::fprintf(err, "rockblast: scores and replays are not kept: %s\n", why.c_str());
}

// The last game's replay is written first, whatever the score. The table is then read afresh from
// disk for each game, so nothing of it is held between calls.
void ScoreKeeper::keep(const Replay& replay) {
    if (!ready())
        return;
    std::vector<uint8_t> bytes = encodeReplay(replay);
    std::string error;
    if (!storage::writeFileAtomically(storage::joinPath(folder, LastGameName), bytes, error)) {
        sayNotKept(error);
        return;
    }
    std::vector<ScoreEntry> entries;
    loadScoreTable(folder, entries, err);
    size_t place = placeInTable(entries, replay.finalScore);
    if (place == BestScoreCount)
        return;
    ScoreEntry entry;
    entry.score = replay.finalScore;
    entry.level = replay.finalLevel;
    entry.date = storage::localDateTime();
    entry.replay = "best-" + storage::fileStamp() + "-" + std::to_string(replay.finalScore) + ".rbr";
    // The replay goes to disk before the table that names it, so a failure here leaves the old
    // table as it was.
    if (!storage::writeFileAtomically(storage::joinPath(folder, entry.replay), bytes, error)) {
        sayNotKept(error);
        return;
    }
    // The place is below ten, so in a full table the new entry pushes the list to eleven and the
    // one cut off is an older game.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(place), entry);
    std::string dropped;
    if (entries.size() > BestScoreCount) {
        dropped = entries.back().replay;
        entries.pop_back();
    }
    std::string text = formatScoreTable(entries);
    if (!storage::writeFileAtomically(storage::joinPath(folder, TableName),
                                      std::vector<uint8_t>(text.begin(), text.end()), error)) {
        sayNotKept(error);
        return;
    }
    // The old replay is deleted only once the saved table no longer names it. The comparison
    // protects the file just written, in case the dropped entry bears the same name.
    if (!dropped.empty() && dropped != entry.replay)
        storage::removeFile(storage::joinPath(folder, dropped));
}

int printScores(std::FILE* out, std::FILE* err) {
    std::string folder, error;
    if (!storage::dataFolder(folder, error)) {
        std::fprintf(err, "rockblast: no scores: %s\n", error.c_str());
        return 1;
    }
    std::vector<ScoreEntry> entries;
    // The result is not needed: a damaged table comes back empty and is printed as no games kept,
    // with status 0. Only a missing data folder gives status 1.
    loadScoreTable(folder, entries, err);
    if (entries.empty()) {
        std::fprintf(out, "No games kept yet (%s).\n", folder.c_str());
        return 0;
    }
    std::fprintf(out, "rank   score  level  date              replay\n");
    for (size_t i = 0; i < entries.size(); ++i) {
        const ScoreEntry& e = entries[i];
        std::fprintf(out, "%4zu %7" PRId32 " %6" PRId32 "  %s  %s\n", i + 1, e.score, e.level,
                     e.date.c_str(), storage::joinPath(folder, e.replay).c_str());
    }
    std::string last = storage::joinPath(folder, LastGameName);
    std::fprintf(out, "last game: %s\n", last.c_str());
    return 0;
}
