#pragma once
// Reader of the bundle stream: the site's answer to one request for many files,
// records of (path, size, content) back to back, ended by a zero path length.
// Every integer is unsigned big-endian: a 4-byte path length, the UTF-8 path, an
// 8-byte size, then the content. Files are written under their final names while
// they arrive, and each is hashed from the same bytes, never read back.

#include "common/result.h"
#include "common/unique_fd.h"
#include "engine/hash.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vmq {

// One file asked of the bundle: its path, as in the manifest, its SHA-256 and size.
struct BundleRequest {
    std::string path;
    std::string sha256;
    uint64_t size = 0;
};

struct BundleHooks {
    // With the running count of file bytes, each time 4 MiB more of one file has
    // been written and after each file.
    std::function<void(uint64_t done)> progress;
    // With the requested paths received so far, in stream order, each time records
    // adding up to 64 MiB or more have been completed since the last call.
    std::function<void(const std::vector<std::string>& received)> checkpoint;
    // Just before each record's file is created or truncated; a failure fails the
    // record with nothing written. Not called for staged records.
    std::function<Result<void>()> before_write;
    // When set, each record is written under the name this gives for its target
    // (a staging name, created afresh) instead of under the target itself, and
    // `staged` takes it once its hash has checked: a file of the folder changes
    // only when the caller renames it into place.
    std::function<std::filesystem::path(const std::filesystem::path& target)> staging;
    // With the record's path, the name it was written under and the identity of
    // the file whose hash was checked; a failure fails the stream.
    std::function<Result<void>(const std::string& path, const std::filesystem::path& written,
                               const FileIdentity& identity)>
        staged;
};

// Longest path a record may carry; a longer one breaks the stream before
// anything is allocated for it.
inline constexpr uint32_t kMaxBundlePath = 4096;

// The longest stream of these requests: each record once, with its framing,
// then the end record.
uint64_t bundle_length_bound(const std::vector<BundleRequest>& requested);

// Fed the body chunk by chunk. After a failure, every later call answers it again.
// A record whose path was not requested is refused before anything is written:
// under another spelling of a requested path it would overwrite a verified file.
// So is a record whose size is not its file's, and one whose path came before:
// either could fill the disk, or never end, and the count of bytes done would
// pass the total. So the writer never takes more than bundle_length_bound.
class BundleWriter {
  public:
    // `done` is the count of file bytes already in place when the stream starts.
    // `requested` must outlive the writer: it is looked up, not copied.
    BundleWriter(std::filesystem::path folder, const std::vector<BundleRequest>& requested, uint64_t done,
                 const std::atomic<bool>* cancel, BundleHooks hooks);
    BundleWriter(std::filesystem::path folder, std::vector<BundleRequest>&& requested, uint64_t done,
                 const std::atomic<bool>* cancel, BundleHooks hooks) = delete;
    ~BundleWriter();
    BundleWriter(const BundleWriter&) = delete;
    BundleWriter& operator=(const BundleWriter&) = delete;

    // `keep` (if any) owns the chunk's bytes: a helper thread may then hash them
    // after the call without a copy.
    Result<void> feed(std::span<const unsigned char> chunk, std::shared_ptr<const void> keep = {});

    // True once the end record has been read; later bytes are ignored.
    bool ended() const { return stage_ == Stage::ended; }

    // At the end of the body: the requested paths received, in stream order. A
    // stream that stopped early, or that never delivered some requested path,
    // fails, so that the caller fetches what is missing another way.
    Result<std::vector<std::string>> finish();

    uint64_t done() const { return done_; }

  private:
    enum class Stage { length, path, size, content, ended };
    struct Digest;

    Result<void> step(std::span<const unsigned char>& chunk);
    Result<void> open_record();
    Result<void> write_content(std::span<const unsigned char> bytes);
    Result<void> complete_record();
    // Starts writing the record's file back to disk from where it last started:
    // once 8 MiB are waiting, or, when `whole`, whatever waits.
    void start_writeback(bool whole);
    // Makes the folder the record's file is written in, and those above it.
    Result<void> make_parent();
    Result<void> failed(Error error);

    std::filesystem::path folder_;
    const std::vector<BundleRequest>& requested_;
    // The index in `requested_` of each path (a later repeat wins).
    std::unordered_map<std::string_view, std::size_t> expected_;
    const std::atomic<bool>* cancel_;
    BundleHooks hooks_;

    Stage stage_ = Stage::length;
    std::optional<Error> error_;
    unsigned char field_[8] = {};
    size_t field_len_ = 0;
    uint32_t path_len_ = 0;
    std::string path_;
    // The index in `requested_` of the record being read.
    std::size_t record_ = 0;
    // Where the record's file is written: its target, or its staging name.
    std::filesystem::path written_;
    // The folder made last: it needs no second look.
    std::filesystem::path made_folder_;
    uint64_t remaining_ = 0;
    uint64_t record_size_ = 0;
    UniqueFd fd_;
    // The record's file was created by it (not truncated), and its first bytes.
    bool created_ = false;
    unsigned char head_[4] = {};
    size_t head_len_ = 0;
    std::unique_ptr<Digest> digest_;
    std::shared_ptr<const void> keep_;

    uint64_t done_;
    uint64_t event_counter_ = 0;
    uint64_t checkpoint_counter_ = 0;
    // Where in the record's file the write-back started last.
    uint64_t writeback_from_ = 0;
    std::vector<std::string> received_;
    // By index in `requested_`: whether its record has been completed.
    std::vector<bool> received_flags_;
};

} // namespace vmq
