// web_replays.cpp -- finished games handed to the page; a replay verified and watched in the canvas
#include "web_replays.h"

#include "../replay_watch.h"
#include "../shell.h"
#include "hooks.h"
#include "player.h"
#include "sound_bank.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <string>
#include <vector>

namespace {

// clang-format off
EM_JS(void, pageKeepGame, (const uint8_t* bytes, int size, int score, int level), {
    RockblastScores.keep(HEAPU8.slice(bytes, bytes + size), score, level);
});
EM_JS(int, pageWatching, (), { return RockblastScores.watching ? 1 : 0; });
// The size of the replay put aside (never more than the reader accepts plus one byte, so that an
// oversized file is still refused as too large), or -1 when there is none.
EM_ASYNC_JS(int, pageReplaySize, (int limit), {
    return await RockblastScores.takeReplay(limit);
});
EM_JS(void, pageCopyReplay, (uint8_t* to), { RockblastScores.copyReplay(HEAPU8, to); });
EM_ASYNC_JS(int, pageReplayChecked, (int good, const char* line), {
    return await RockblastScores.checked(good !== 0, UTF8ToString(line)) ? 1 : 0;
});
// clang-format on

// The line --verify prints, or the one it writes to say why the file does not hold its game.
// Numbers are written with std::to_string: the printf family would add a tenth to the page.
bool verifyLine(const Replay& replay, std::string& line) {
    VerifyResult result = verifyReplay(replay);
    auto game = [](int32_t score, int32_t level, uint32_t ticks) {
        return "score " + std::to_string(score) + " level " + std::to_string(level) + " ticks " +
               std::to_string(ticks);
    };
    if (result.matches) {
        line = game(result.score, result.level, result.ticks);
    } else if (result.outOfStep) {
        line = "the game does not follow its recording (the rules asked the sound layer more "
               "than it recorded)";
    } else {
        line = "the game played back differs from the recorded one (recorded " +
               game(replay.finalScore, replay.finalLevel, replay.ticks) + ", played " +
               game(result.score, result.level, result.ticks) + ")";
    }
    return result.matches;
}

} // namespace

void keepGameInPage(const Replay& replay) {
    std::vector<uint8_t> bytes = encodeReplay(replay);
    pageKeepGame(bytes.data(), int(bytes.size()), replay.finalScore, replay.finalLevel);
}

bool pageOpenedToWatch() {
    return pageWatching() != 0;
}

int watchReplayInPage(SoundBank& soundBank) {
    Replay replay;
    std::string line;
    bool good = false;
    int size = pageReplaySize(int(ReplayMaxFileSize) + 1);
    if (size < 0) {
        line = "no replay was opened";
    } else {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        pageCopyReplay(bytes.data());
        good = decodeReplay(bytes.data(), bytes.size(), replay, line) && verifyLine(replay, line);
    }
    if (pageReplayChecked(good ? 1 : 0, line.c_str()) == 0) {
        return 0;
    }
    // As the desktop's --replay: the recorded game in the canvas, nothing recorded or kept.
    ReplayWatch watch(replay, &soundBank);
    installClocks(&watch);
    installTickObserver(&watch);
    installSoundCues(&watch.player());
    int status = runApplication(nullptr, {}, watch.shellOptions());
    installSoundCues(nullptr);
    installTickObserver(nullptr);
    installClocks(nullptr);
    return status;
}
