// byte_io.h -- little-endian writing and bounds-checked reading of bytes and variable-length integers
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline void putU8(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
}

inline void putU16(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 2; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putU64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putF32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

// Seven bits a byte, low first, the top bit set on every byte but the last.
inline void putVarint(std::vector<uint8_t>& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

// Reads within [data, data + size). Every read past the end, or an over-long varint, sets failed
// and returns 0; callers check failed once after a group of reads.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t size) : p(data), end(data + size) {}

    size_t remaining() const { return static_cast<size_t>(end - p); }
    bool failed = false;

    uint32_t u8() { return take(1) ? p[-1] : 0; }
    uint32_t u16() { return take(2) ? uint32_t(p[-2]) | uint32_t(p[-1]) << 8 : 0; }
    uint32_t u32() {
        if (!take(4))
            return 0;
        return uint32_t(p[-4]) | uint32_t(p[-3]) << 8 | uint32_t(p[-2]) << 16 | uint32_t(p[-1]) << 24;
    }
    uint64_t u64() {
        uint64_t low = u32();
        return low | uint64_t(u32()) << 32;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    uint32_t varint() {
        uint32_t v = 0;
        for (int shift = 0; shift < 35; shift += 7) {
            uint32_t b = u8();
            if (failed)
                return 0;
            if (shift == 28 && b > 0x0f)
                break; // more than 32 bits
            v |= (b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                return v;
        }
        failed = true;
        return 0;
    }
    const uint8_t* bytes(size_t n) {
        if (!take(n))
            return nullptr;
        return p - n;
    }

  private:
    bool take(size_t n) {
        if (failed || remaining() < n) {
            failed = true;
            return false;
        }
        p += n;
        return true;
    }
    const uint8_t* p;
    const uint8_t* end;
};
