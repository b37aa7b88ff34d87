#!/usr/bin/env bash
# fuzz_replay.sh -- builds the replay reader and the live chunk assembler with libFuzzer (Debian's
# clang) and fuzzes each for a bounded time; seconds as the first argument (default 45). Any crash, leak, hang or large
# allocation fails the run and leaves the input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-45}
out=build/fuzz
mkdir -p "$out/corpus"
sources=(replay/game_state.cpp replay/replay_file.cpp replay/crc32_table.cpp replay/player.cpp
    sim/*.cpp tests/replay/replay_fuzz.cpp)
clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -DROCKBLAST_HAVE_ZLIB=1 -Ireplay -Isim \
    "${sources[@]}" -lz -o "$out/replay_fuzz"
# Seeds: the kept cases, and short recorded games when a build has made them.
cp tests/replay/fuzz_cases/* "$out/corpus/" 2>/dev/null || true
"$out/replay_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=512 \
    -malloc_limit_mb=64 -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus" 2>&1 |
    tail -n 12

# The live chunk assembler, after the opening of a short recorded game.
clang++ -std=c++20 -O1 -g -ffp-contract=off -fsanitize=fuzzer,address,undefined \
    -fno-sanitize-recover=undefined -DROCKBLAST_HAVE_ZLIB=1 -Ireplay -Isim -Itests/replay \
    replay/game_state.cpp replay/replay_file.cpp replay/crc32_table.cpp replay/player.cpp \
    replay/recorder.cpp replay/live_chunk.cpp tests/replay/scripted_game.cpp sim/*.cpp \
    tests/replay/live_chunk_fuzz.cpp -lz -o "$out/live_chunk_fuzz"
mkdir -p "$out/live_corpus"
"$out/live_chunk_fuzz" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=512 \
    -malloc_limit_mb=64 -artifact_prefix="$out/live_" -print_final_stats=1 "$out/live_corpus" 2>&1 |
    tail -n 12
