// replay_file.cpp -- encoding a recorded game, and decoding one from bytes that nobody vouches for
#include "replay_file.h"

#include <cstdio>
#if ROCKBLAST_HAVE_ZLIB
#include <zlib.h>
#endif

#include "byte_io.h"
#include "replay_codec.h"

namespace {

// The first bytes of every replay: a high byte and a line end catch files mangled as text.
constexpr uint8_t Magic[8] = {0x89, 'R', 'K', 'B', 'R', 'E', 'P', 0x0a};
// putName cuts a name to this length and readName refuses a longer one; with its length byte a
// name takes at most 33 bytes, which is the 2 * 33 in ReplayMaxOpeningSize.
constexpr size_t MaxNameLength = 32;
// ReplayMaxOpeningSize counts the same 64 KiB, so the two have to change together.
constexpr size_t MaxStartStateSize = 64 * 1024;
// Magic, version, two empty names, an empty start state, four empty streams, trailer, checksum.
constexpr size_t MinFileSize = 8 + 2 + 1 + 1 + 4 + 4 * 4 + 20 + 4;

// The cut keeps the length within its single byte. The characters are written as they come, though
// readName accepts only 0x20 to 0x7e, so names must be plain printable ASCII.
void putName(std::vector<uint8_t>& out, const std::string& name) {
    size_t n = name.size() < MaxNameLength ? name.size() : MaxNameLength;
    putU8(out, static_cast<uint32_t>(n));
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
}

// An entry is two varints, so at least two bytes; readRuns relies on that minimum when it judges
// the count.
void putRuns(std::vector<uint8_t>& out, const std::vector<Run>& runs) {
    putU32(out, static_cast<uint32_t>(runs.size()));
    for (const Run& r : runs) {
        putVarint(out, r.value);
        putVarint(out, r.run);
    }
}

void putList(std::vector<uint8_t>& out, const std::vector<uint32_t>& list) {
    putU32(out, static_cast<uint32_t>(list.size()));
    for (uint32_t v : list)
        putVarint(out, v);
}

void putDraws(std::vector<uint8_t>& out, const std::vector<VoiceDraw>& draws) {
    putU32(out, static_cast<uint32_t>(draws.size()));
    for (const VoiceDraw& d : draws) {
        putVarint(out, d.tickGap);
        putVarint(out, d.cue);
        putVarint(out, d.nth);
    }
}

bool readName(ByteReader& in, std::string& name) {
    uint32_t n = in.u8();
    const uint8_t* p = in.bytes(n);
    // The read is tested before p is used, since a length byte can promise more bytes than are
    // left.
    if (in.failed || n > MaxNameLength)
        return false;
    name.assign(reinterpret_cast<const char*>(p), n);
    for (char c : name) {
        // Bytes from 0x80 up fail either way: where char is signed they are negative and below
        // 0x20, elsewhere they are above 0x7e.
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

// A count is believed only as far as the bytes left could hold it: every entry takes at least
// `entryBytes` bytes, so nothing is reserved for more entries than the file has room for.
bool readCount(ByteReader& in, size_t entryBytes, uint32_t& count) {
    count = in.u32();
    return !in.failed && count <= in.remaining() / entryBytes;
}

bool readRuns(ByteReader& in, std::vector<Run>& runs, uint32_t maxValue) {
    uint32_t count;
    if (!readCount(in, 2, count))
        return false;
    runs.clear();
    runs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Run r;
        r.value = in.varint();
        r.run = in.varint();
        // A run of 0 is refused here because appendRun starts each run at 1.
        if (in.failed || r.value > maxValue || r.run == 0 || r.run > ReplayMaxTicks)
            return false;
        runs.push_back(r);
    }
    return true;
}

bool readList(ByteReader& in, std::vector<uint32_t>& list) {
    uint32_t count;
    if (!readCount(in, 1, count))
        return false;
    list.clear();
    list.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Zero is a valid entry, unlike in readRuns: when the first chime answer is true, the
        // recorder stores an empty false run before it, giving 0, 1.
        list.push_back(in.varint());
        if (in.failed)
            return false;
    }
    return true;
}

bool readDraws(ByteReader& in, std::vector<VoiceDraw>& draws) {
    uint32_t count;
    if (!readCount(in, 3, count))
        return false;
    draws.clear();
    draws.reserve(count);
    // The gaps add up to the draw's tick. The sum is 64 bits wide so that a huge gap cannot wrap
    // round to a small tick before the test below sees it.
    uint64_t tick = 0;
    for (uint32_t i = 0; i < count; ++i) {
        VoiceDraw d;
        d.tickGap = in.varint();
        d.cue = in.varint();
        d.nth = in.varint();
        tick += d.tickGap;
        // The recorder masks cues to 0..255 and counts the plays of a cue in 16 bits, so larger
        // numbers cannot come from a recording.
        if (in.failed || d.cue > 255 || d.nth > 0xffff || tick > ReplayMaxTicks)
            return false;
        draws.push_back(d);
    }
    return true;
}

void putKeys(std::vector<uint8_t>& out, const std::vector<Run>& runs) {
    putU32(out, static_cast<uint32_t>(runs.size()));
    // Each run is coded as a change from the mask before it, beginning with no key held. readKeys
    // must start from the same 0 and follow the same chain, or every later mask comes out wrong.
    uint32_t held = 0;
    for (const Run& r : runs) {
        putKeyRun(out, held, r);
        held = r.value;
    }
}

bool readKeys(ByteReader& in, std::vector<Run>& runs) {
    uint32_t count;
    // The shortest key run is a single byte, hence 1 here against 2 in readRuns.
    if (!readCount(in, 1, count))
        return false;
    runs.clear();
    runs.reserve(count);
    uint32_t held = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Run r;
        if (!readKeyRun(in, held, r))
            return false;
        runs.push_back(r);
        held = r.value;
    }
    return true;
}

uint64_t totalRun(const std::vector<Run>& runs) {
    // A file of 4 MiB holds fewer than 2^22 runs of at most 2^26 ticks each, so the total stays
    // below 2^48 and cannot wrap.
    uint64_t total = 0;
    for (const Run& r : runs)
        total += r.run;
    return total;
}

bool fail(std::string& error, const char* why) {
    // The text is copied, so why may point into a temporary, as it does in readHeader.
    error = why;
    return false;
}

// The magic and the format version, which every file and every live game's opening begin with.
bool readMagicAndVersion(const uint8_t* data, size_t size, std::string& error) {
    if (size == 0)
        return fail(error, "replay truncated (empty file)");
    // A short input counts as truncated only if it agrees with the magic as far as it goes: the
    // bytes 0x89 'R' alone are truncated, while 'P' 'K' are not a replay.
    if (size < sizeof Magic || std::memcmp(data, Magic, sizeof Magic) != 0)
        return fail(error, size < sizeof Magic && std::memcmp(data, Magic, size) == 0
                               ? "replay truncated"
                               : "not a ROCKBLAST replay");
    ByteReader in(data + sizeof Magic, size - sizeof Magic);
    uint32_t version = in.u16();
    if (in.failed)
        return fail(error, "replay truncated");
    if (version != ReplayFormatVersion) {
        error = "replay format version " + std::to_string(version) +
                " is not supported (this program reads version " +
                std::to_string(ReplayFormatVersion) + ")";
        return false;
    }
    return true;
}

// The names and the start state, after the version.
bool readHeader(ByteReader& in, Replay& replay, std::string& error) {
    if (!readName(in, replay.programVersion) || !readName(in, replay.platform))
        return fail(error, "replay corrupt (bad header)");
    uint32_t stateSize = in.u32();
    const uint8_t* state = in.bytes(stateSize);
    // The state pointer is used only after this test, so readStartState gets a length that the
    // input really holds.
    if (in.failed || stateSize > MaxStartStateSize)
        return fail(error, "replay corrupt (bad start state length)");
    std::string why;
    if (!readStartState(state, stateSize, replay.start, why))
        return fail(error, ("replay corrupt (" + why + ")").c_str());
    return true;
}

void putHeader(std::vector<uint8_t>& out, const Replay& replay) {
    out.insert(out.end(), Magic, Magic + sizeof Magic);
    putU16(out, ReplayFormatVersion);
    putName(out, replay.programVersion);
    putName(out, replay.platform);
    // The state goes through its own buffer because its length has to be written before it.
    std::vector<uint8_t> state;
    writeStartState(replay.start, state);
    putU32(out, static_cast<uint32_t>(state.size()));
    out.insert(out.end(), state.begin(), state.end());
}

// Returns false at the first check that fails, by which time replay may already be partly filled.
// The version is judged before the checksum, so a file of another format is reported as such and
// not as corrupt.
bool decode(const uint8_t* data, size_t size, Replay& replay, std::string& error, bool checked) {
    if (size > ReplayMaxFileSize)
        return fail(error, "file too large for a replay (more than 4 MiB)");
    if (!readMagicAndVersion(data, size, error))
        return false;
    // Past this test the last four bytes exist, and the length given to the reader below cannot
    // wrap below zero.
    if (size < MinFileSize)
        return fail(error, "replay truncated");
    uint32_t stored = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                      uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
    if (checked && stored != replayCrc32(data, size - 4))
        return fail(error, "replay corrupt or truncated (checksum mismatch)");

    // The reader starts after the magic and version and stops before the checksum, so having
    // nothing left after the trailer means the body filled its space exactly.
    ByteReader in(data + sizeof Magic + 2, size - sizeof Magic - 2 - 4);
    if (!readHeader(in, replay, error))
        return false;
    if (!readKeys(in, replay.keys))
        return fail(error, "replay corrupt (bad key stream)");
    if (!readList(in, replay.chimeAnswers))
        return fail(error, "replay corrupt (bad sound stream)");
    if (!readDraws(in, replay.voiceDraws))
        return fail(error, "replay corrupt (bad voice stream)");
    // The value of a frame run is the number of frames after one tick, capped here at 1000.
    if (!readRuns(in, replay.overFrames, 1000))
        return fail(error, "replay corrupt (bad frame stream)");
    replay.finalScore = in.i32();
    replay.finalLevel = in.i32();
    replay.ticks = in.u32();
    replay.finalDigest = in.u64();
    if (in.failed)
        return fail(error, "replay truncated");
    if (in.remaining() != 0)
        return fail(error, "replay corrupt (bytes after the trailer)");
    // Key runs must cover each tick exactly: runs of 3 and 5 need ticks to be 8. Frame runs cover
    // only ticks that ended on the game-over screen, so their total may be smaller.
    if (replay.ticks > ReplayMaxTicks || totalRun(replay.keys) != replay.ticks ||
        totalRun(replay.overFrames) > replay.ticks)
        return fail(error, "replay corrupt (tick counts disagree)");
    return true;
}

} // namespace

// The key stream. Most changes press or release one key: one byte then holds which key and a run
// of 1 to 16 ticks (0kkkrrrr), or a marker byte 10kkk000 is followed by a longer run. Anything
// else is a whole mask: 0xc0, the mask, then the run.
void putKeyRun(std::vector<uint8_t>& out, uint32_t held, const Run& r) {
    // XOR leaves one bit set when a single key changed. With no change or several, key stays -1
    // and the whole mask is written, as for a first run with no key held.
    uint32_t changed = held ^ r.value;
    int key = -1;
    for (int k = 0; k < 8; ++k) {
        if (changed == (1u << k))
            key = k;
    }
    // With held 1, a value of 9 and a run of 5, bit 3 changed and the byte is 0x34; a run of 20
    // gives 0x98 and then 20. The run must be at least 1, as it is stored less one.
    if (key >= 0 && r.run <= 16) {
        putU8(out, uint32_t(key) << 4 | (r.run - 1));
    } else if (key >= 0) {
        putU8(out, 0x80 | uint32_t(key) << 3);
        putVarint(out, r.run);
    } else {
        putU8(out, 0xc0);
        // The mask fits one byte because ReplayKeys has eight keys; a ninth would need another
        // format.
        putU8(out, r.value);
        putVarint(out, r.run);
    }
}

bool readKeyRun(ByteReader& in, uint32_t held, Run& r) {
    uint32_t b = in.u8();
    // The top bit is clear, so b >> 4 is a key from 0 to 7: 0x34 flips key 3 for 5 ticks.
    if (b < 0x80) {
        r.value = held ^ (1u << (b >> 4));
        r.run = (b & 15) + 1;
    } else if ((b & 0xc7) == 0x80) {
        // The test above masks out the three key bits and wants the low three to be zero, so 0x98
        // is key 3 and 0x99 is refused.
        r.value = held ^ (1u << ((b >> 3) & 7));
        r.run = in.varint();
    } else if (b == 0xc0) {
        r.value = in.u8();
        r.run = in.varint();
    } else {
        return false;
    }
    return !in.failed && r.run != 0 && r.run <= ReplayMaxTicks;
}

uint32_t replayCrc32(const uint8_t* data, size_t size) {
#if !ROCKBLAST_HAVE_ZLIB
    return tableCrc32(data, size);
#else
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so large inputs go
        // in pieces of at most 1 GiB, each continuing the sum.
        auto chunk = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
        crc = crc32(crc, data, chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(crc);
#endif
}

std::vector<uint8_t> encodeReplayOpening(const Replay& replay) {
    std::vector<uint8_t> out;
    putHeader(out, replay);
    return out;
}

bool decodeReplayOpening(const uint8_t* data, size_t size, Replay& replay, std::string& error) {
    if (size > ReplayMaxOpeningSize)
        return fail(error, "opening too large for a replay's");
    if (!readMagicAndVersion(data, size, error))
        return false;
    // readMagicAndVersion has already read these ten bytes, so the subtraction cannot wrap. An
    // opening has no checksum to leave out.
    ByteReader in(data + sizeof Magic + 2, size - sizeof Magic - 2);
    if (!readHeader(in, replay, error))
        return false;
    if (in.remaining() != 0)
        return fail(error, "replay corrupt (bytes after the start state)");
    // The caller may pass a Replay that held another game, so its streams and trailer are emptied.
    replay.keys.clear();
    replay.chimeAnswers.clear();
    replay.voiceDraws.clear();
    replay.overFrames.clear();
    replay.finalScore = 0;
    replay.finalLevel = 0;
    replay.ticks = 0;
    replay.finalDigest = 0;
    return true;
}

// The order of the parts must stay the one in which decode reads them.
std::vector<uint8_t> encodeReplay(const Replay& replay) {
    std::vector<uint8_t> out;
    putHeader(out, replay);
    putKeys(out, replay.keys);
    putList(out, replay.chimeAnswers);
    putDraws(out, replay.voiceDraws);
    putRuns(out, replay.overFrames);
    putU32(out, static_cast<uint32_t>(replay.finalScore));
    putU32(out, static_cast<uint32_t>(replay.finalLevel));
    putU32(out, replay.ticks);
    putU64(out, replay.finalDigest);
    // The sum covers everything written so far, magic included; it is computed before putU32
    // appends it, so it does not cover itself.
    putU32(out, replayCrc32(out.data(), out.size()));
    return out;
}

bool decodeReplay(const uint8_t* data, size_t size, Replay& replay, std::string& error) {
    return decode(data, size, replay, error, true);
}

bool decodeReplayUnchecked(const uint8_t* data, size_t size, Replay& replay, std::string& error) {
    // Only the checksum comparison is skipped; the size, version, range and tick count checks
    // still apply.
    return decode(data, size, replay, error, false);
}

bool loadReplayFile(const std::string& path, Replay& replay, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    // One byte more than the limit tells an oversized file without reading all of it.
    std::vector<uint8_t> bytes(ReplayMaxFileSize + 1);
    // A larger file fills the whole buffer, so n exceeds the limit and decode rejects it by size.
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    // The error flag has to be read before fclose, after which f may not be used.
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        error = "cannot read " + path;
        return false;
    }
    return decodeReplay(bytes.data(), n, replay, error);
}
