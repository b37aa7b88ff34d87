// score_keeper.h -- the player's ten best games and the last game's replay, kept between runs
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Replay;

struct ScoreEntry {
    int32_t score = 0;
    int32_t level = 0;
    std::string date;   // "YYYY-MM-DD HH:MM"
    std::string replay; // the replay's file name in the data folder
};

constexpr size_t BestScoreCount = 10;

// The table's file: a header line, then one line per game, best first:
//     ROCKBLAST scores 1
//     12340 5 2026-12-17 14:30 best-20261217-143012.rbr
// Returns false for anything else (a damaged or foreign file).
bool parseScoreTable(const std::string& text, std::vector<ScoreEntry>& entries);
std::string formatScoreTable(const std::vector<ScoreEntry>& entries);

// Where a new score goes in the table (entries best first, an equal score after the older
// ones), or BestScoreCount when it does not make the table.
size_t placeInTable(const std::vector<ScoreEntry>& entries, int32_t score);

// Keeps every finished game: its replay as last.rbr, and in the table when it is among the ten
// best, with its replay beside it. Failures never stop the game: a damaged table is set aside
// with one line on the error stream, and a data folder that cannot be written is reported once.
class ScoreKeeper {
  public:
    explicit ScoreKeeper(std::FILE* err) : err(err) {}
    void keep(const Replay& replay);

  private:
    bool ready();
    void sayNotKept(const std::string& why);

    std::FILE* err;
    std::string folder;
    bool triedFolder = false;
    bool folderOk = false;
    bool saidNotKept = false;
};

// Reads the table (setting a damaged one aside as the game would); the entries best first.
bool loadScoreTable(const std::string& folder, std::vector<ScoreEntry>& entries, std::FILE* err);

// --scores: prints the table (rank, score, level, date, replay path). Returns the exit status.
int printScores(std::FILE* out, std::FILE* err);
