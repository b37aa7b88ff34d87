// web_pads.cpp -- the browser's standard controller mapping read into the common controller scale
#include "web_pads.h"

#include "pad_layout.h"

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace platform {
namespace {

// What the page hands over of one controller, as numbers: whether it is there, its pressed
// buttons by their index in the browser's standard mapping (bit i for button i), the left
// stick's axes (-1..1, y growing downward) and the triggers' values (0..1).
enum PageField : std::size_t {
    Present,
    Buttons,
    StickX,
    StickY,
    LeftTrigger,
    RightTrigger,
    FieldCount
};

// Sources 1 on; the last source is the page's touch controls (web_platform.cpp).
constexpr std::size_t PadCount = KeySources::MaxSources - 2;

// clang-format off
EM_JS(void, pageReadPads, (double* fields, int padCount, int fieldCount), {
    RockblastPage.readPads(HEAPF64.subarray(fields >> 3, (fields >> 3) + padCount * fieldCount),
                           padCount, fieldCount);
});
// clang-format on

struct ButtonBit {
    int standardIndex;
    PadButton bit;
};

// The standard mapping's buttons the layout uses; 4 and 5 (the bumpers) hold nothing, and the
// triggers (6 and 7) are read by how far they are pulled.
constexpr std::array buttonBits{
    ButtonBit{0, PadA},   ButtonBit{1, PadB},     ButtonBit{8, PadBack},  ButtonBit{9, PadStart},
    ButtonBit{12, PadUp}, ButtonBit{13, PadDown}, ButtonBit{14, PadLeft}, ButtonBit{15, PadRight},
};

int32_t stickValue(double axis) {
    return int32_t(std::lround(std::fmax(-32768.0, std::fmin(32767.0, axis * 32767.0))));
}

int32_t triggerValue(double value) {
    return int32_t(std::lround(std::fmax(0.0, std::fmin(1.0, value)) * 32767.0));
}

PadReading readingOf(const double* fields) {
    PadReading pad;
    auto pressed = uint32_t(fields[Buttons]);
    for (const ButtonBit& entry : buttonBits) {
        if ((pressed & (1u << entry.standardIndex)) != 0) {
            pad.buttons |= entry.bit;
        }
    }
    pad.stickX = stickValue(fields[StickX]);
    pad.stickY = stickValue(fields[StickY]);
    pad.leftTrigger = triggerValue(fields[LeftTrigger]);
    pad.rightTrigger = triggerValue(fields[RightTrigger]);
    return pad;
}

} // namespace

void readPads(KeySources& keys) {
    std::array<double, PadCount * FieldCount> fields{};
    pageReadPads(fields.data(), int(PadCount), int(FieldCount));
    for (std::size_t pad = 0; pad < PadCount; ++pad) {
        const double* read = &fields[pad * FieldCount];
        keys.hold(int(pad) + 1, read[Present] != 0 ? keysHeldBy(readingOf(read)) : KeySet{});
    }
}

} // namespace platform
