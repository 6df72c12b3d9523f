#pragma once
// Verification of minisign signatures: Ed25519 over the file ("Ed", legacy) or
// over its BLAKE2b-512 hash ("ED", prehashed), plus the global signature that
// binds the trusted comment to the signature.

#include "common/result.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vmq {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key as configured: base64 of a whole public-key file (comment line, key line).
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);

// The signature as published: base64 of a whole signature file.
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file);

// Succeeds only when the key ids match, the file matches the signature and the
// trusted comment matches the global signature.
Result<void> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                             const MinisignPublicKey& key);

} // namespace vmq
