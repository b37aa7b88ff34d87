// frame_log.cpp -- preloaded into rockblast by the timing tool: notes the tick of every update
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The program reads SDL's millisecond clock once per frame, right before the game's update (and
// once as each window opens). The tick is counted there exactly as the game counts it on its
// default clock (steady_clock), so the ticks between two notes are the ticks the game ran for
// one frame.
namespace {

struct SwapNote {
    int64_t nanoseconds;
    int64_t tick;
};

std::vector<SwapNote>& notes() {
    static std::vector<SwapNote> kept = [] {
        std::vector<SwapNote> v;
        v.reserve(1 << 20);
        return v;
    }();
    return kept;
}

void writeNotes() {
    const char* path = std::getenv("ROCKBLAST_FRAME_LOG");
    if (path == nullptr) {
        return;
    }
    if (FILE* out = std::fopen(path, "w")) {
        for (const SwapNote& note : notes()) {
            std::fprintf(out, "%lld %lld\n", static_cast<long long>(note.nanoseconds),
                         static_cast<long long>(note.tick));
        }
        std::fclose(out);
    }
}

} // namespace

extern "C" uint32_t SDL_GetTicks() {
    using GetTicks = uint32_t (*)();
    static GetTicks real = [] {
        // The notes first, so that they are destroyed only after writeNotes has run at exit.
        notes();
        std::atexit(writeNotes);
        return reinterpret_cast<GetTicks>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    }();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    using Period = std::chrono::steady_clock::period;
    double ticks = double(now.count()) / double(Period::den / Period::num) * 60.0;
    if (notes().size() < notes().capacity()) {
        notes().push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                           static_cast<int64_t>(ticks)});
    }
    return real();
}
