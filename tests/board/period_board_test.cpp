// period_board_test.cpp -- a day's or a week's board read from SQLite, by walking the games in the
// board's order and by ranking the period's games, against the rule worked out by hand
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "storage/storage.h"

namespace {

struct Played {
    const char* name;
    int32_t score;
    int64_t at;
    bool hidden = false;
};

// Names with several games, equal scores sent at different times, games before the period and a
// hidden best: each name's best visible game of the period, ranked by score, then the earlier.
const Played Games[] = {
    {"ace", 900, 50}, {"ace", 700, 150}, {"ace", 650, 160}, {"bo", 700, 120},
    {"cy", 700, 110}, {"cy", 300, 200},  {"dee", 950, 90},  {"dee", 400, 140},
    {"eve", 800, 170, true}, {"eve", 200, 180}, {"fay", 100, 130}, {"gus", 700, 120},
};

std::vector<int64_t> byRule(const std::vector<int64_t>& ids, int64_t since, int limit, int offset) {
    std::map<std::string, size_t> best;
    for (size_t i = 0; i < std::size(Games); ++i) {
        const Played& g = Games[i];
        if (g.hidden || g.at < since)
            continue;
        auto [it, fresh] = best.emplace(g.name, i);
        const Played& held = Games[it->second];
        if (!fresh && std::tuple(-g.score, g.at, ids[i]) < std::tuple(-held.score, held.at, ids[it->second]))
            it->second = i;
    }
    std::vector<size_t> ranked;
    for (auto& [name, i] : best)
        ranked.push_back(i);
    std::sort(ranked.begin(), ranked.end(), [&](size_t a, size_t b) {
        return std::tuple(-Games[a].score, Games[a].at, ids[a]) <
               std::tuple(-Games[b].score, Games[b].at, ids[b]);
    });
    std::vector<int64_t> page;
    for (size_t k = static_cast<size_t>(offset); k < ranked.size() && page.size() < size_t(limit); ++k)
        page.push_back(ids[ranked[k]]);
    return page;
}

std::vector<int64_t> idsOf(const std::vector<Entry>& entries) {
    std::vector<int64_t> ids;
    for (const Entry& e : entries)
        ids.push_back(e.id);
    return ids;
}

} // namespace

// The walk is cut short at 3 games in one board, so that every page there is ranked instead: both
// must give what the rule gives, for every period start and page.
TEST(PeriodBoard, WalkedAndRankedPagesFollowTheRule) {
    char pattern[] = "/tmp/board-period-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    {
        std::unique_ptr<Storage> walked = openSqliteStorage(folder + "/walked");
        std::unique_ptr<Storage> ranked = openSqliteStorage(folder + "/ranked", 3);
        for (Storage* storage : {walked.get(), ranked.get()}) {
            std::vector<int64_t> ids;
            for (size_t i = 0; i < std::size(Games); ++i) {
                NewGame game;
                game.identity = "game-" + std::to_string(i);
                game.nameKey = game.name = Games[i].name;
                game.score = Games[i].score;
                game.submittedAt = Games[i].at;
                game.replay = {1};
                game.keyHash = game.newKeyHash = std::string("hash-") + Games[i].name;
                AddResult added = storage->addGame(game);
                ASSERT_EQ(added.kind, AddResult::Created);
                ids.push_back(added.entry.id);
            }
            for (size_t i = 0; i < std::size(Games); ++i) {
                if (Games[i].hidden) {
                    ASSERT_TRUE(storage->hide(ids[i], "test", 1000));
                }
            }

            for (int64_t since : {1, 100, 125, 155, 185})
                for (auto [limit, offset] : {std::pair{100, 0}, std::pair{2, 0}, std::pair{2, 1},
                                             std::pair{1, 3}, std::pair{5, 9}})
                    EXPECT_EQ(idsOf(storage->board(since, limit, offset)), byRule(ids, since, limit, offset))
                        << (storage == walked.get() ? "walked" : "ranked") << " since " << since
                        << " limit " << limit << " offset " << offset;
        }
    }
    std::filesystem::remove_all(folder);
}
