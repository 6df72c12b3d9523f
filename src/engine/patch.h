#pragma once
// Delta patches: one zstd frame compressed with the old file as a raw prefix,
// decoded with that old file referenced again. A patch is decoded while it
// arrives: the bytes go from the receiving thread through a bounded channel to the
// decoder, so memory does not grow with the patch.

#include "common/byte_channel.h"
#include "common/result.h"
#include "engine/hash.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace vmq {

// "zstd: {name}" for a zstd error code.
std::string zstd_error(size_t code);

// Decodes one patch piece by piece into the output (created or truncated), and
// hashes the output as it is written. Input after the first frame is ignored. A
// failed decode leaves what was written.
class PatchDecoder {
  public:
    // Maps the reference and creates the output. An output that would pass
    // `max_output` bytes fails the decode: a small patch can expand to any size.
    static Result<std::unique_ptr<PatchDecoder>> open(const std::filesystem::path& reference,
                                                      const std::filesystem::path& output,
                                                      std::uint64_t max_output = UINT64_MAX);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    // Decodes all of `input`; true once the frame is complete.
    Result<bool> feed(std::span<const unsigned char> input);

    // After the last input: the output's SHA-256 as lower-case hex, or the
    // "truncated" failure for a frame that did not end.
    Result<std::string> finish();
    // The identity of the output as written so far (hash.h).
    std::optional<FileIdentity> output_identity() const;

    // Set from another thread to stop a long decode between its output buffers.
    void watch(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  private:
    struct State;
    explicit PatchDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    const std::atomic<bool>* cancel_ = nullptr;
};

// The whole patch held in memory, decoded into the output.
Result<void> apply_patch(const std::filesystem::path& reference, std::span<const unsigned char> patch,
                         const std::filesystem::path& output);

// Decodes the patch that arrives through `patch` against the reference into the
// output, and answers whether the output's SHA-256 is `expected_sha256`. Stops the
// channel once it takes no more (its frame is complete, or it failed), so that the
// sender stops too. Stops with a cancelled error once `cancel` or the thread's abort
// flag is set. `verified`, if given, gets the identity of the output whose bytes
// were hashed as they were written.
Result<bool> decode_received_patch(const std::filesystem::path& reference,
                                   const std::filesystem::path& output, std::uint64_t max_output,
                                   const std::string& expected_sha256, ChannelReceiver& patch,
                                   const std::atomic<bool>& cancel,
                                   std::optional<FileIdentity>* verified = nullptr);

} // namespace vmq
