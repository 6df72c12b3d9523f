#pragma once
// Delta patches: one zstd frame compressed with the old file as a raw prefix,
// decoded with that old file referenced again.

#include "common/result.h"
#include "engine/hash.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vmq {

// "zstd: {name}" for a zstd error code.
std::string zstd_error(size_t code);

// Decodes the patch against the reference file into output (created or truncated).
// Input after the first frame is ignored. A failed decode leaves what was written.
Result<void> apply_patch(const std::filesystem::path& reference, std::span<const unsigned char> patch,
                         const std::filesystem::path& output);

// apply_patch, then whether the output hashes to expected_sha256; `verified`, if
// given, gets the identity of the output that was hashed.
Result<bool> apply_patch_job(std::filesystem::path reference, std::vector<unsigned char> patch,
                             std::filesystem::path output, std::string expected_sha256,
                             std::optional<FileIdentity>* verified = nullptr);

} // namespace vmq
