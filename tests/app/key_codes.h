// key_codes.h -- the virtual-key codes the game reads, and key sets written as lists, for tests
#pragma once

#include "key_sources.h"

#include <cstdint>
#include <initializer_list>

namespace key_codes {

constexpr uint32_t Shift = 16, Esc = 27, Space = 32, Left = 37, Up = 38, Right = 39, P = 80;

inline KeySet keys(std::initializer_list<uint32_t> codes) {
    KeySet set;
    for (uint32_t code : codes) {
        set.set(code);
    }
    return set;
}

} // namespace key_codes
