// secrets.cpp -- random keys, hashes and constant-time comparison over OpenSSL
#include "secrets.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace {
std::string hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // The high four bits go first, so the byte 0x2f becomes "2f".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string sha256Hex(const unsigned char* data, size_t size) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data, size, digest);
    return hex(digest, sizeof digest);
}
} // namespace

std::string newPlayerKey() {
    unsigned char bytes[32];
    // RAND_bytes returns 1 only on success; on failure no key is made, as the buffer may hold no
    // random bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for a player key");
    return hex(bytes, sizeof bytes);
}

std::string hashSecret(std::string_view secret) {
    return sha256Hex(reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
}

bool sameHash(std::string_view a, std::string_view b) {
    // Hashes have one length; a difference in length says nothing about the secret.
    if (a.size() != b.size())
        return false;
    // Reads every byte wherever the first difference is; the length check above keeps it inside
    // both strings.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string gameIdentity(const Replay& replay) {
    Replay bare = replay;
    bare.programVersion.clear();
    bare.platform.clear();
    // The identity hangs on these exact bytes: if encodeReplay wrote the same game differently,
    // its hash would no longer match the one stored, and the game sent again would be added as
    // new.
    std::vector<uint8_t> bytes = encodeReplay(bare);
    return sha256Hex(bytes.data(), bytes.size());
}
