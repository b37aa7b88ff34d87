// period_board_test.cpp -- the boards of all time, the last week and the last day, and the ranks,
// read from each database's storage against the rule worked out by hand
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>

#include "postgres_server.h"
#include "storage/rank_counts.h"
#include "storage/storage.h"

namespace {

constexpr int64_t Hour = 3600 * 1000;
// Some day in 2026: the times below are hours after it.
constexpr int64_t Start = 1'780'000'000'000;

struct Played {
    const char* name;
    int32_t score;
    int64_t hour;
    bool hidden = false;
};

// In the order they are sent. Names with several games, a best that leaves the day or the week
// while the name's later, lower games stay, a later higher game that ends an earlier one, equal
// scores at one time, at different times and in different stretches of the ties' counts (about
// three days each), a hidden best, and scores on either side of the counted buckets' edges (256,
// 65536, 16777216).
const Played Games[] = {
    {"kit", 16777216, 5},  {"ace", 900, 10},        {"dee", 950, 100},    {"nan", 700, 100},
    {"lee", 300, 150},
    {"cy", 700, 180},      {"bo", 700, 190},        {"gus", 700, 190},    {"ace", 700, 200},
    {"hal", 256, 210},     {"ivy", 65536, 215},     {"dee", 400, 220},    {"eve", 800, 225, true},
    {"jo", 65535, 226},    {"eve", 200, 228},       {"hal", 255, 229},    {"ace", 650, 230},
    {"fay", 100, 232},     {"cy", 300, 235},        {"mo", 0, 236},       {"lee", 500, 238},
    {"kit", 16777215, 239}, {"ivy", 65536, 240},
};
constexpr int64_t LastHour = 240;

using Order = std::tuple<int64_t, int64_t, int64_t>; // -score, time, id: the board's order

Order orderOf(size_t i, const std::vector<int64_t>& ids) {
    return {-int64_t(Games[i].score), Start + Games[i].hour * Hour, ids[i]};
}

// Each name's best visible game at or after since, in the board's order.
std::vector<size_t> bestsSince(const std::vector<int64_t>& ids, int64_t since) {
    std::map<std::string, size_t> best;
    for (size_t i = 0; i < std::size(Games); ++i) {
        if (Games[i].hidden || Start + Games[i].hour * Hour < since)
            continue;
        auto [it, fresh] = best.emplace(Games[i].name, i);
        if (!fresh && orderOf(i, ids) < orderOf(it->second, ids))
            it->second = i;
    }
    std::vector<size_t> ranked;
    for (auto& [name, i] : best)
        ranked.push_back(i);
    std::sort(ranked.begin(), ranked.end(), [&](size_t a, size_t b) { return orderOf(a, ids) < orderOf(b, ids); });
    return ranked;
}

std::vector<int64_t> byRule(const std::vector<int64_t>& ids, int64_t since, int limit, int offset) {
    std::vector<size_t> ranked = bestsSince(ids, since);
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

PostgresServer& postgres() {
    static PostgresServer server;
    return server;
}

class PeriodBoard : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/board-period-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        if (GetParam() == "postgresql") {
            std::string name = std::string("period_") +
                               testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                               std::to_string(getpid());
            std::replace(name.begin(), name.end(), '/', '_');
            storage = openPostgresStorage(postgres().newDatabase(name));
        }
        else
            storage = openSqliteStorage(folder);
        for (size_t i = 0; i < std::size(Games); ++i) {
            NewGame game;
            game.identity = "game-" + std::to_string(i);
            game.nameKey = game.name = Games[i].name;
            game.score = Games[i].score;
            game.submittedAt = Start + Games[i].hour * Hour;
            game.replay = {1};
            game.keyHash = game.newKeyHash = std::string("hash-") + Games[i].name;
            AddResult added = storage->addGame(game);
            ASSERT_EQ(added.kind, AddResult::Created);
            ids.push_back(added.entry.id);
            entries.push_back(added.entry);
        }
        for (size_t i = 0; i < std::size(Games); ++i) {
            if (Games[i].hidden) {
                ASSERT_TRUE(storage->hide(ids[i], "test", Start + LastHour * Hour));
            }
        }
    }
    void TearDown() override {
        storage.reset();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    std::unique_ptr<Storage> storage;
    std::vector<int64_t> ids;
    std::vector<Entry> entries;
};

std::string databaseName(const testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Storage, PeriodBoard, testing::Values("sqlite", "postgresql"), databaseName);

// Every period, read at times that move its start across the games, and every page of it.
TEST_P(PeriodBoard, EveryPeriodsPagesFollowTheRule) {
    const std::pair<Period, int64_t> periods[] = {
        {Period::All, 0}, {Period::Week, WeekMilliseconds}, {Period::Day, DayMilliseconds}};
    for (int64_t hour : {LastHour, LastHour + 5, LastHour + 11, LastHour + 20, LastHour + 150, LastHour + 200})
        for (auto [period, length] : periods)
            for (auto [limit, offset] : {std::pair{100, 0}, std::pair{2, 0}, std::pair{2, 1}, std::pair{1, 3},
                                         std::pair{3, 4}, std::pair{5, 30}}) {
                int64_t now = Start + hour * Hour;
                int64_t since = period == Period::All ? INT64_MIN : now - length;
                EXPECT_EQ(idsOf(storage->board(period, now, limit, offset)), byRule(ids, since, limit, offset))
                    << "period " << int(period) << " at hour " << hour << " limit " << limit << " offset "
                    << offset;
            }
}

// A game's all-time rank counts the other names whose best stands ahead of it: higher, or equal
// and sent earlier (at the same time, the lower id), whether or not the game is its name's best.
TEST_P(PeriodBoard, RanksCountTheOtherNamesBestsAhead) {
    std::vector<size_t> bests = bestsSince(ids, INT64_MIN);
    for (size_t i = 0; i < std::size(Games); ++i) {
        if (Games[i].hidden)
            continue;
        int64_t ahead = 0;
        for (size_t b : bests)
            ahead += std::string(Games[b].name) != Games[i].name && orderOf(b, ids) < orderOf(i, ids);
        EXPECT_EQ(storage->rankOf(entries[i]), ahead + 1) << Games[i].name << " " << Games[i].score;
    }
}

// The count of changes moves with every game added or hidden, and only then.
TEST_P(PeriodBoard, ChangesCountAddsAndHides) {
    int64_t before = storage->changes();
    EXPECT_EQ(storage->changes(), before);
    NewGame game;
    game.identity = "one-more";
    game.nameKey = game.name = "zed";
    game.score = 10;
    game.submittedAt = Start + LastHour * Hour;
    game.replay = {1};
    game.newKeyHash = "hash-zed";
    AddResult added = storage->addGame(game);
    ASSERT_EQ(added.kind, AddResult::Created);
    EXPECT_EQ(storage->changes(), before + 1);
    EXPECT_EQ(storage->addGame(game).kind, AddResult::Duplicate);
    EXPECT_EQ(storage->changes(), before + 1);
    ASSERT_TRUE(storage->hide(added.entry.id, "test", game.submittedAt));
    EXPECT_EQ(storage->changes(), before + 2);
}

} // namespace
