// live_chunk.cpp -- cutting a recorded game into chunks as it plays, and checking and joining them
#include "live_chunk.h"

#include "byte_io.h"
#include "replay_codec.h"

namespace {

// The first byte of a chunk says which parts follow; the streams that rarely change take no byte
// when empty, so a chunk of plain play is a flags byte, the held keys' continuation and the runs.
constexpr uint32_t FlagLast = 1;
// The parts follow the keys in a fixed order: answers, draws, frames, trailer. The keys have no
// flag because their continuation and count are present in every chunk.
constexpr uint32_t FlagAnswers = 2;
constexpr uint32_t FlagDraws = 4;
constexpr uint32_t FlagFrames = 8;
// A new part has to be added here as well, or readChunk refuses its bit.
constexpr uint32_t KnownFlags = FlagLast | FlagAnswers | FlagDraws | FlagFrames;
// Limits the frames one tick may count after the game is over, and with them the loop in
// ReplayPlayer::finishTick.
constexpr uint32_t MaxOverFrames = 1000;

// A chunk read whole, before it is checked against the game it continues.
struct Chunk {
    bool last = false;
    // Ticks by which the last key run of the earlier chunks grew.
    uint32_t continuing = 0;
    std::vector<Run> keys;
    std::vector<uint32_t> answers;
    std::vector<VoiceDraw> draws;
    std::vector<Run> frames;
    int32_t finalScore = 0;
    int32_t finalLevel = 0;
    // The total for the whole game, not for this chunk; like the other final values it is set only
    // when last is true.
    uint32_t ticks = 0;
    uint64_t finalDigest = 0;
};

bool fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// A count is believed only as far as the chunk's bytes left could hold it.
bool readCount(ByteReader& in, size_t entryBytes, uint32_t& count) {
    count = in.varint();
    // entryBytes is the least an entry can take: with 10 bytes left and 3-byte entries, a count of
    // 3 passes and 4 fails. This keeps the reserve calls in proportion to the input.
    return !in.failed && count <= in.remaining() / entryBytes;
}

// Makes the checks that need only the chunk itself; append makes those that need the game so far.
// held is the key value in force before the chunk, against which the first run is decoded.
bool readChunk(const uint8_t* data, size_t size, uint32_t held, Chunk& c, std::string& error) {
    ByteReader in(data, size);
    uint32_t flags = in.u8();
    if (in.failed)
        return fail(error, "live chunk truncated (empty)");
    // A part carries no overall length, so an unknown one could not be skipped.
    if ((flags & ~KnownFlags) != 0)
        return fail(error, "live chunk corrupt (unknown parts)");
    c.last = (flags & FlagLast) != 0;
    c.continuing = in.varint();
    uint32_t count;
    if (in.failed || c.continuing > ReplayMaxTicks || !readCount(in, 1, count))
        return fail(error, "live chunk corrupt (bad key stream)");
    c.keys.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Run r;
        if (!readKeyRun(in, held, r))
            return fail(error, "live chunk corrupt (bad key stream)");
        c.keys.push_back(r);
        // The next run is decoded against this one's value, so held must move along with each run.
        held = r.value;
    }
    if (flags & FlagAnswers) {
        // A flag with a zero count is refused: encode leaves the flag out when a stream has
        // nothing to say.
        if (!readCount(in, 1, count) || count == 0)
            return fail(error, "live chunk corrupt (bad sound stream)");
        c.answers.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            c.answers.push_back(in.varint());
        if (in.failed)
            return fail(error, "live chunk corrupt (bad sound stream)");
    }
    if (flags & FlagDraws) {
        if (!readCount(in, 3, count) || count == 0)
            return fail(error, "live chunk corrupt (bad voice stream)");
        c.draws.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            VoiceDraw d;
            d.tickGap = in.varint();
            d.cue = in.varint();
            d.nth = in.varint();
            // The limits fit ReplayPlayer::playCue, which masks a cue to 0..255 and stops its
            // count of plays at 0xffff.
            if (in.failed || d.tickGap > ReplayMaxTicks || d.cue > 255 || d.nth > 0xffff)
                return fail(error, "live chunk corrupt (bad voice stream)");
            c.draws.push_back(d);
        }
    }
    if (flags & FlagFrames) {
        if (!readCount(in, 2, count) || count == 0)
            return fail(error, "live chunk corrupt (bad frame stream)");
        c.frames.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            Run r;
            r.value = in.varint();
            r.run = in.varint();
            // A tick may count zero frames, but a run must cover at least one tick.
            if (in.failed || r.value > MaxOverFrames || r.run == 0 || r.run > ReplayMaxTicks)
                return fail(error, "live chunk corrupt (bad frame stream)");
            c.frames.push_back(r);
        }
    }
    if (c.last) {
        c.finalScore = in.i32();
        c.finalLevel = in.i32();
        c.ticks = in.u32();
        c.finalDigest = in.u64();
        if (in.failed)
            return fail(error, "live chunk truncated (trailer)");
    }
    if (in.failed)
        return fail(error, "live chunk truncated");
    if (in.remaining() != 0)
        return fail(error, "live chunk corrupt (bytes after its end)");
    return true;
}

// The recorder merges a run into the one before when the value repeats; so does the assembler,
// which keeps a run cut in two by a chunk's edge one run, as in the player's file.
void appendRun(std::vector<Run>& runs, const Run& r) {
    // append caps the tick totals before it calls this, so the sum cannot exceed ReplayMaxTicks.
    // Three ticks of a value followed by two more of it become one run of five.
    if (!runs.empty() && runs.back().value == r.value)
        runs.back().run += r.run;
    else
        runs.push_back(r);
}

} // namespace

std::vector<uint8_t> LiveCutter::opening(const Replay& soFar) {
    return encodeReplayOpening(soFar);
}

// Moves the cutter's position forward, so the chunks must be appended in the order they were cut,
// with none that carries data left out.
std::vector<uint8_t> LiveCutter::cut(const Replay& soFar) {
    return encode(soFar, false);
}

std::vector<uint8_t> LiveCutter::cutLast(const Replay& finished) {
    return encode(finished, true);
}

// Compares r with the lengths remembered from the last cut, writes the difference in the order
// readChunk expects, then remembers the new lengths. If the last key run was 30 ticks and is now
// 45, with a new run of 5 after it, continuing is 15 and one run follows. r must be the same game,
// grown since the last cut.
std::vector<uint8_t> LiveCutter::encode(const Replay& r, bool last) {
    std::vector<uint8_t> out;
    // What each stream added since the last cut: its last run's growth, then its new runs.
    uint32_t continuing = keyRuns > 0 && keyRuns <= r.keys.size() ? r.keys[keyRuns - 1].run - lastKeyRun : 0;
    std::vector<uint32_t> answers;
    if (answerRuns > 0 && answerRuns <= r.chimeAnswers.size()) {
        // The first entry is the growth of the last run sent, even when that is 0, because append
        // adds it to that run. From {10, 3} to {10, 5, 2} the chunk carries {2, 2}.
        answers.push_back(r.chimeAnswers[answerRuns - 1] - lastAnswerRun);
        answers.insert(answers.end(), r.chimeAnswers.begin() + std::ptrdiff_t(answerRuns), r.chimeAnswers.end());
        if (answers.size() == 1 && answers[0] == 0)
            answers.clear();
    } else {
        answers = r.chimeAnswers;
    }
    std::vector<Run> frames;
    // Growth here travels as an ordinary run of the same value, which appendRun merges: 10 ticks
    // grown to 14 send a run of 4. No growth sends nothing, since the reader refuses an empty run.
    if (frameRuns > 0 && frameRuns <= r.overFrames.size() && r.overFrames[frameRuns - 1].run > lastFrameRun)
        frames.push_back(Run{r.overFrames[frameRuns - 1].value, r.overFrames[frameRuns - 1].run - lastFrameRun});
    for (size_t i = frameRuns; i < r.overFrames.size(); ++i)
        frames.push_back(r.overFrames[i]);
    size_t newDraws = r.voiceDraws.size() > draws ? r.voiceDraws.size() - draws : 0;

    uint32_t flags = (last ? FlagLast : 0) | (answers.empty() ? 0 : FlagAnswers) |
                     (newDraws == 0 ? 0 : FlagDraws) | (frames.empty() ? 0 : FlagFrames);
    putU8(out, flags);
    putVarint(out, continuing);
    size_t firstNewKey = keyRuns;
    putVarint(out, static_cast<uint32_t>(r.keys.size() - firstNewKey));
    // Must equal what append takes from the end of its own game, or the two sides would code the
    // keys against different values.
    uint32_t held = firstNewKey > 0 ? r.keys[firstNewKey - 1].value : 0;
    for (size_t i = firstNewKey; i < r.keys.size(); ++i) {
        putKeyRun(out, held, r.keys[i]);
        held = r.keys[i].value;
    }
    if (!answers.empty()) {
        putVarint(out, static_cast<uint32_t>(answers.size()));
        for (uint32_t a : answers)
            putVarint(out, a);
    }
    if (newDraws > 0) {
        putVarint(out, static_cast<uint32_t>(newDraws));
        for (size_t i = draws; i < r.voiceDraws.size(); ++i) {
            putVarint(out, r.voiceDraws[i].tickGap);
            putVarint(out, r.voiceDraws[i].cue);
            putVarint(out, r.voiceDraws[i].nth);
        }
    }
    if (!frames.empty()) {
        putVarint(out, static_cast<uint32_t>(frames.size()));
        for (const Run& f : frames) {
            putVarint(out, f.value);
            putVarint(out, f.run);
        }
    }
    if (last) {
        putU32(out, static_cast<uint32_t>(r.finalScore));
        putU32(out, static_cast<uint32_t>(r.finalLevel));
        putU32(out, r.ticks);
        putU64(out, r.finalDigest);
    }

    // Updated only after all the streams are written, since every difference above is taken
    // against the old positions.
    keyRuns = r.keys.size();
    lastKeyRun = keyRuns > 0 ? r.keys.back().run : 0;
    answerRuns = r.chimeAnswers.size();
    lastAnswerRun = answerRuns > 0 ? r.chimeAnswers.back() : 0;
    draws = r.voiceDraws.size();
    frameRuns = r.overFrames.size();
    lastFrameRun = frameRuns > 0 ? r.overFrames.back().run : 0;
    ticksCut = r.ticks;
    return out;
}

bool LiveAssembler::open(const uint8_t* data, size_t size, std::string& error) {
    if (isOpen)
        return fail(error, "the live game is already open");
    if (!decodeReplayOpening(data, size, game, error))
        return false;
    // Set only once the opening has decoded, so a refused opening does not block another try. Its
    // bytes count towards the file size limit that append checks.
    isOpen = true;
    bytesIn = size;
    return true;
}

// Reads the chunk into c, checks it against the game, and only then changes the game.
bool LiveAssembler::append(const uint8_t* data, size_t size, std::string& error) {
    if (!isOpen)
        return fail(error, "no opening before the live chunk");
    if (isFinished)
        return fail(error, "live chunk after the game's end");
    if (size > LiveChunkMaxBytes || bytesIn + size > ReplayMaxFileSize)
        return fail(error, "live chunk too large");
    uint32_t held = game.keys.empty() ? 0 : game.keys.back().value;
    Chunk c;
    if (!readChunk(data, size, held, c, error))
        return false;

    // Every check comes before the first change, so a refused chunk leaves the game as it was.
    if (c.continuing > 0 && game.keys.empty())
        return fail(error, "live chunk corrupt (continues keys never held)");
    // Summed in 64 bits so that many long runs cannot wrap round and slip under the limit.
    uint64_t ticks = uint64_t(game.ticks) + c.continuing;
    for (const Run& r : c.keys)
        ticks += r.run;
    if (ticks > ReplayMaxTicks)
        return fail(error, "live chunk corrupt (too many ticks)");
    // Each gap counts from the draw before it, across chunks. With drawTick at 100, gaps of 5, 0
    // and 20 give 105, 105 and 125, which is refused if the game then stands at 120 ticks.
    uint64_t draw = drawTick;
    for (const VoiceDraw& d : c.draws) {
        draw += d.tickGap;
        if (draw > ticks)
            return fail(error, "live chunk corrupt (a voice draw after its last tick)");
    }
    // The player uses up one tick of a frame run per tick at most, so these runs cannot cover more
    // ticks than the game has.
    uint64_t frames = frameTicks;
    for (const Run& r : c.frames)
        frames += r.run;
    if (frames > ticks)
        return fail(error, "live chunk corrupt (tick counts disagree)");
    if (!c.answers.empty() && !game.chimeAnswers.empty() &&
        uint64_t(game.chimeAnswers.back()) + c.answers[0] > UINT32_MAX)
        return fail(error, "live chunk corrupt (bad sound stream)");
    // Of the trailer only the tick count can be compared here; score, level and digest need the
    // game played through, as verifyReplay does.
    if (c.last && c.ticks != ticks)
        return fail(error, "live chunk corrupt (the trailer's ticks disagree with the chunks')");

    // The continuation goes in before the new runs, while back() is still the run it belongs to.
    if (c.continuing > 0)
        game.keys.back().run += c.continuing;
    for (const Run& r : c.keys)
        appendRun(game.keys, r);
    if (!c.answers.empty()) {
        size_t first = 0;
        // Adding the first entry to the open run keeps the alternation intact:
        // ReplayPlayer::isCuePlaying answers true for runs at odd positions, so one extra entry
        // would invert all that follow.
        if (!game.chimeAnswers.empty())
            game.chimeAnswers.back() += c.answers[first++];
        game.chimeAnswers.insert(game.chimeAnswers.end(), c.answers.begin() + std::ptrdiff_t(first),
                                 c.answers.end());
    }
    game.voiceDraws.insert(game.voiceDraws.end(), c.draws.begin(), c.draws.end());
    for (const Run& r : c.frames)
        appendRun(game.overFrames, r);
    game.ticks = static_cast<uint32_t>(ticks);
    // Kept for the next chunk, whose gaps and frame runs count on from these totals.
    drawTick = draw;
    frameTicks = frames;
    bytesIn += size;
    chunkCount += 1;
    if (c.last) {
        game.finalScore = c.finalScore;
        game.finalLevel = c.finalLevel;
        game.finalDigest = c.finalDigest;
        isFinished = true;
    }
    return true;
}
