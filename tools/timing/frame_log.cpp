// frame_log.cpp -- preloaded into rockblast by the timing tool: notes the 60 Hz tick at every swap
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The tick is counted exactly as the game counts it on its default clock (steady_clock), so the
// ticks between two swaps are the ticks the game ran for the frame in between.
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

extern "C" void SDL_GL_SwapWindow(void* window) {
    using Swap = void (*)(void*);
    static Swap real = [] {
        std::atexit(writeNotes);
        return reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    }();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    using Period = std::chrono::steady_clock::period;
    double ticks = double(now.count()) / double(Period::den / Period::num) * 60.0;
    if (notes().size() < notes().capacity()) {
        notes().push_back({std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                           static_cast<int64_t>(ticks)});
    }
    real(window);
}
