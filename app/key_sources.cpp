// key_sources.cpp -- merging the keyboard's and the controllers' keys into one stream of messages
#include "key_sources.h"

namespace {

constexpr uint32_t KeyCount = 256;

bool validSource(int source) {
    return source >= 0 && source < KeySources::MaxSources;
}

} // namespace

void KeySources::press(int source, uint32_t key) {
    if (validSource(source) && key < KeyCount) {
        change(source, key, true);
    }
}

void KeySources::release(int source, uint32_t key) {
    if (validSource(source) && key < KeyCount) {
        change(source, key, false);
    }
}

void KeySources::hold(int source, const KeySet& keys) {
    if (!validSource(source)) {
        return;
    }
    KeySet changed = held_[std::size_t(source)] ^ keys;
    if (changed.none()) {
        return;
    }
    // Releases first, so that a stick swung from left to right lets go of one turn before the
    // other begins, as fingers on the keys would.
    for (bool down : {false, true}) {
        for (uint32_t key = 0; key < KeyCount; ++key) {
            if (changed[key] && keys[key] == down) {
                change(source, key, down);
            }
        }
    }
}

void KeySources::reset() {
    held_ = {};
    pending_.clear();
}

bool KeySources::takeMessage(platform::WindowMessage& out) {
    if (pending_.empty()) {
        return false;
    }
    out = pending_.front();
    pending_.pop_front();
    return true;
}

bool KeySources::heldByAny(uint32_t key) const {
    for (const KeySet& keys : held_) {
        if (keys[key]) {
            return true;
        }
    }
    return false;
}

void KeySources::change(int source, uint32_t key, bool down) {
    bool wasDown = heldByAny(key);
    held_[std::size_t(source)][key] = down;
    if (heldByAny(key) != wasDown) {
        pending_.push_back(
            {down ? platform::Message::KeyDown : platform::Message::KeyUp, key, 0, 0});
    }
}
