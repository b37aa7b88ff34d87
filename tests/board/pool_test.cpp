// pool_test.cpp -- the verifying pool's bound and its care of workers that hang or die, with stand-in
// worker programs
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "board_process.h"
#include "games.h"
#include "verify_pool.h"

namespace {

// A worker program made of one shell line.
class ScriptWorker {
  public:
    explicit ScriptWorker(const std::string& body) {
        char pattern[] = "/tmp/board-worker-XXXXXX";
        int fd = mkstemp(pattern);
        close(fd);
        path = pattern;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
    }
    ~ScriptWorker() { std::filesystem::remove(path); }
    std::string path;
};

bool waitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + scaled(Millis(20000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(Millis(5));
    }
    return true;
}

TEST(VerifyPool, TurnsGamesAwayOnceItsQueueIsFullAndStopsAHungWorker) {
    ScriptWorker hung("exec sleep 100000");
    std::atomic<int> failed{0};
    {
        VerifyPool pool(hung.path, 1, 2);
        auto done = [&](Verdict v) { failed += v.failed; };
        ASSERT_TRUE(pool.submit({1}, done));
        // The one worker has taken it and hangs; two more wait, the next is turned away.
        ASSERT_TRUE(waitFor([&] { return pool.depth() == 0; }));
        EXPECT_TRUE(pool.submit({2}, done));
        EXPECT_TRUE(pool.submit({3}, done));
        EXPECT_EQ(pool.depth(), 2u);
        EXPECT_FALSE(pool.submit({4}, done));
        pool.shutdown(); // must not wait for the hung worker
        EXPECT_FALSE(pool.submit({5}, done));
    }
    EXPECT_EQ(failed, 3) << "the game in hand and the two queued are answered as failed";
}

TEST(VerifyPool, ReplacesAWorkerThatDies) {
    // Dies on its first game; the game after it goes to a fresh worker, which verifies it.
    std::string marker = std::filesystem::temp_directory_path() / ("board-died-" + std::to_string(getpid()));
    std::filesystem::remove(marker);
    ScriptWorker flaky("if [ ! -e " + marker + " ]; then touch " + marker + "; exit 3; fi\nexec " +
                       BOARD_PROGRAM + " --verify-worker");
    VerifyPool pool(flaky.path, 1, 4);
    const Replay& game = scriptedGame(11);
    std::vector<uint8_t> bytes = encodeReplay(game);
    std::promise<Verdict> first, second;
    ASSERT_TRUE(pool.submit(bytes, [&](Verdict v) { first.set_value(v); }));
    auto lost = first.get_future();
    ASSERT_EQ(lost.wait_for(scaled(Millis(20000))), std::future_status::ready);
    EXPECT_TRUE(lost.get().failed);
    ASSERT_TRUE(pool.submit(bytes, [&](Verdict v) { second.set_value(v); }));
    auto answered = second.get_future();
    ASSERT_EQ(answered.wait_for(scaled(Millis(20000))), std::future_status::ready);
    Verdict v = answered.get();
    EXPECT_FALSE(v.failed);
    EXPECT_TRUE(v.verified) << v.error;
    EXPECT_EQ(v.score, game.finalScore);
    EXPECT_EQ(v.ticks, game.ticks);
    std::filesystem::remove(marker);
}

} // namespace
