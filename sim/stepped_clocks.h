// stepped_clocks.h -- clocks that stand still until moved on a whole tick at a time
#pragma once

#include "hooks.h"

#include <cstdint>

// The capture tool and the web page's test hook both play the game on these, so that a frame
// drawn in a browser is the very frame the capture tool draws for the same tick and millisecond
// clock. The counter stands half a tick into `tick`, so the tick count never rounds down; the
// millisecond clock stands at `fixedMilliseconds`.
class SteppedClocks final : public Clocks {
  public:
    int64_t counterFrequency() override { return 60000; }
    int64_t counterValue() override { return int64_t(tick) * 1000 + 500; }
    uint32_t milliseconds() override { return fixedMilliseconds; }

    int32_t tick = 0;
    uint32_t fixedMilliseconds = 0;
};
