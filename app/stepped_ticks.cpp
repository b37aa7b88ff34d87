// stepped_ticks.cpp -- the test programs' game clock: targets read from a file, frames reported
#include "stepped_ticks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

SteppedTicks::SteppedTicks(std::string folder) : folder(std::move(folder)) {
    moveTo(0);
}

ShellOptions SteppedTicks::wrap(ShellOptions options) {
    auto inner = std::move(options.beforeFrame);
    options.beforeFrame = [this, inner](AppWindow* window) {
        beforeFrame(window);
        if (inner)
            inner(window);
    };
    return options;
}

void SteppedTicks::beforeFrame(AppWindow* window) {
    if (steppedClocks.tick != reported) {
        // The frame that ran up to the target has been swapped; once the display has taken it,
        // a screenshot shows it.
        platform::syncInput(window->hwnd);
        writeDone(steppedClocks.tick);
        reported = steppedClocks.tick;
    }
    if (pending > steppedClocks.tick) {
        // The events the desktop had sent were taken by this frame's messages.
        moveTo(pending);
        return;
    }
    int32_t target = readTarget();
    if (target > pending) {
        platform::syncInput(window->hwnd);
        pending = target;
    }
}

void SteppedTicks::moveTo(int32_t tick) {
    steppedClocks.tick = tick;
    steppedClocks.fixedMilliseconds = uint32_t(int64_t(tick) * 1000 / 60);
}

int32_t SteppedTicks::readTarget() const {
    std::FILE* file = std::fopen((folder + "/target").c_str(), "r");
    if (file == nullptr)
        return pending;
    long value = 0;
    bool read = std::fscanf(file, "%ld", &value) == 1;
    std::fclose(file);
    return read && value > 0 && value < INT32_MAX ? int32_t(value) : pending;
}

void SteppedTicks::writeDone(int32_t tick) const {
    std::string path = folder + "/done";
    std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "w");
    if (file == nullptr)
        return;
    std::fprintf(file, "%d\n", tick);
    std::fclose(file);
#ifdef _WIN32
    // Windows renames onto no existing file, and removes no file that another reader in Windows
    // has open; such a look at done lasts a moment, so the move is tried again after it.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        std::remove(path.c_str());
        if (std::rename(partial.c_str(), path.c_str()) == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    std::rename(partial.c_str(), path.c_str());
#endif
}

std::unique_ptr<SteppedTicks> steppedTicksFromEnvironment() {
    const char* folder = std::getenv("ROCKBLAST_STEPS");
    if (folder == nullptr || *folder == '\0')
        return nullptr;
    return std::make_unique<SteppedTicks>(folder);
}
