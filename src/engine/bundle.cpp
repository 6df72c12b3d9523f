#include "engine/bundle.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "engine/file_mode.h"
#include "engine/install_folder.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vmq {
namespace {

constexpr uint64_t kEventEvery = uint64_t{4} << 20;
constexpr uint64_t kCheckpointEvery = uint64_t{64} << 20;
constexpr size_t kParallelHash = size_t{256} << 10;
constexpr uint64_t kWritebackEvery = uint64_t{8} << 20;
constexpr uint64_t kWritebackWhole = uint64_t{1} << 20;

uint64_t big_endian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// One helper thread, kept for the whole stream, that hashes the pieces of a file
// in order while the writer's thread goes on writing. The writer waits for it only
// at the end of a file or when it lags kHashBacklog behind: a wait per piece would
// cost a scheduling delay each time on a busy machine.
class HashHelper {
  public:
    explicit HashHelper(Sha256& sha) : sha_(sha), thread_([this] { run(); }) {}
    ~HashHelper() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    HashHelper(const HashHelper&) = delete;
    HashHelper& operator=(const HashHelper&) = delete;

    // Queues bytes after those already queued. `keep` holds them alive until they
    // are hashed; without it they are copied.
    void push(std::span<const unsigned char> bytes, std::shared_ptr<const void> keep) {
        Piece piece{bytes, std::move(keep), {}};
        if (!piece.keep) {
            piece.copy.assign(bytes.begin(), bytes.end());
            piece.bytes = piece.copy;
        }
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return queued_ < kHashBacklog; });
        queued_ += bytes.size();
        queue_.push_back(std::move(piece));
        wake_.notify_all();
    }
    // True while queued bytes are not hashed yet.
    bool behind() {
        std::lock_guard lock(mutex_);
        return queued_ > 0;
    }
    void drain() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return queued_ == 0; });
    }

  private:
    static constexpr size_t kHashBacklog = size_t{32} << 20;

    struct Piece {
        std::span<const unsigned char> bytes;
        std::shared_ptr<const void> keep;
        std::vector<unsigned char> copy;
    };

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Piece piece = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const size_t n = piece.bytes.size();
            sha_.update(piece.bytes.data(), n);
            piece = {};
            lock.lock();
            queued_ -= n;
            wake_.notify_all();
        }
    }

    Sha256& sha_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Piece> queue_;
    size_t queued_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

struct BundleWriter::Digest {
    Sha256 sha;
    std::optional<HashHelper> helper;
    bool helper_failed = false;

    // The helper for large pieces, started on first use; none when no thread can be had.
    HashHelper* parallel() {
        if (!helper && !helper_failed) {
            try {
                helper.emplace(sha);
            } catch (const std::system_error&) {
                helper_failed = true;
            }
        }
        return helper ? &*helper : nullptr;
    }
};

uint64_t bundle_length_bound(const std::vector<BundleRequest>& requested) {
    // 4 bytes of path length and 8 of size per record; 4 zero bytes to end.
    uint64_t bound = 4;
    for (const BundleRequest& r : requested) {
        const uint64_t record = 4 + r.path.size() + 8;
        // Sizes from the manifest may be anything: the bound saturates.
        if (r.size > UINT64_MAX - record || bound > UINT64_MAX - record - r.size)
            return UINT64_MAX;
        bound += record + r.size;
    }
    return bound;
}

BundleWriter::BundleWriter(std::filesystem::path folder, const std::vector<BundleRequest>& requested,
                           uint64_t done, const std::atomic<bool>* cancel, BundleHooks hooks)
    : folder_(std::move(folder)), requested_(requested), cancel_(cancel), hooks_(std::move(hooks)),
      digest_(std::make_unique<Digest>()), done_(done), received_flags_(requested.size()) {
    // Views into the caller's list: a game of many files is not held again.
    expected_.reserve(requested.size());
    for (std::size_t i = 0; i < requested.size(); ++i)
        expected_.insert_or_assign(requested[i].path, i);
}

// Out of line: Digest is complete only here.
BundleWriter::~BundleWriter() = default;

Result<void> BundleWriter::failed(Error error) {
    fd_.reset();
    error_ = std::move(error);
    return *error_;
}

Result<void> BundleWriter::feed(std::span<const unsigned char> chunk, std::shared_ptr<const void> keep) {
    if (error_)
        return *error_;
    keep_ = std::move(keep);
    while (!chunk.empty() && stage_ != Stage::ended) {
        Result<void> r = step(chunk);
        if (!r.ok())
            return failed(r.err());
    }
    keep_.reset();
    return ok();
}

// Consumes what the current stage can take from the front of `chunk`.
Result<void> BundleWriter::step(std::span<const unsigned char>& chunk) {
    const bool cancelled = cancel_ && cancel_->load();
    switch (stage_) {
    case Stage::length: {
        if (field_len_ == 0 && cancelled)
            return cancelled_error();
        const size_t n = std::min(chunk.size(), 4 - field_len_);
        std::copy_n(chunk.begin(), n, field_ + field_len_);
        field_len_ += n;
        chunk = chunk.subspan(n);
        if (field_len_ < 4)
            return ok();
        field_len_ = 0;
        path_len_ = static_cast<uint32_t>(big_endian(field_, 4));
        if (path_len_ == 0) {
            stage_ = Stage::ended;
            return ok();
        }
        if (path_len_ > kMaxBundlePath)
            return fail("path too long in stream");
        path_.clear();
        stage_ = Stage::path;
        return ok();
    }
    case Stage::path: {
        const size_t n = std::min(chunk.size(), path_len_ - path_.size());
        path_.append(reinterpret_cast<const char*>(chunk.data()), n);
        chunk = chunk.subspan(n);
        if (path_.size() < path_len_)
            return ok();
        if (!is_valid_utf8(path_))
            return fail("bad path in stream");
        stage_ = Stage::size;
        return ok();
    }
    case Stage::size: {
        const size_t n = std::min(chunk.size(), 8 - field_len_);
        std::copy_n(chunk.begin(), n, field_ + field_len_);
        field_len_ += n;
        chunk = chunk.subspan(n);
        if (field_len_ < 8)
            return ok();
        field_len_ = 0;
        record_size_ = big_endian(field_, 8);
        remaining_ = record_size_;
        Result<void> opened = open_record();
        if (!opened.ok())
            return opened;
        stage_ = Stage::content;
        if (remaining_ == 0)
            return complete_record();
        return ok();
    }
    case Stage::content: {
        if (cancelled)
            return cancelled_error();
        // A piece never crosses a 4 MiB mark of the record, so that progress is
        // reported exactly there.
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>({chunk.size(), remaining_, kEventEvery - event_counter_}));
        Result<void> written = write_content(chunk.first(n));
        if (!written.ok())
            return written;
        chunk = chunk.subspan(n);
        if (remaining_ == 0)
            return complete_record();
        return ok();
    }
    case Stage::ended:
        return ok();
    }
    return ok();
}

Result<void> BundleWriter::open_record() {
    // A NUL would cut the name short when the file is opened, so the bytes
    // written would land under another name.
    std::optional<std::filesystem::path> target;
    if (path_.find('\0') == std::string::npos)
        target = safe_join(folder_, path_);
    if (!target)
        return fail("unsafe path " + path_);
    if (Result<void> refused = refuse_launcher_names(path_, PathSource::bundle); !refused.ok())
        return refused;
    const auto expected = expected_.find(path_);
    if (expected == expected_.end())
        return fail("unrequested path " + path_);
    record_ = expected->second;
    const std::uint64_t size = requested_[record_].size;
    if (record_size_ != size)
        return fail("size mismatch for " + path_ + ": the stream sends " + std::to_string(record_size_) +
                    " bytes, " + std::to_string(size) + " expected");
    // Each path comes once: a stream that sends its records again would never end,
    // and would truncate a file already verified.
    if (received_flags_[record_])
        return fail("repeated path in stream: " + path_);
    if (hooks_.staging) {
        // A staging name is the launcher's own: whatever an earlier attempt left
        // there is written over, never followed.
        written_ = hooks_.staging(*target);
        if (Result<void> made = make_parent(); !made.ok())
            return made;
        // Made anew: nothing left under the name (a link, a file linked elsewhere) is written through.
        if (::unlink(written_.c_str()) != 0 && errno != ENOENT)
            return fail(os_error_text(errno));
        fd_.reset(::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        created_ = false;
        if (!fd_)
            return fail(os_error_text(errno));
    } else {
        if (hooks_.before_write) {
            if (Result<void> ready = hooks_.before_write(); !ready.ok())
                return ready;
        }
        written_ = *std::move(target);
        // Its folders made and the file opened without following a link.
        Result<UniqueFd> opened = open_game_file(folder_, path_, created_);
        if (!opened.ok())
            return opened.err();
        fd_ = std::move(opened).value();
    }
    event_counter_ = 0;
    head_len_ = 0;
    writeback_from_ = 0;
    return ok();
}

Result<void> BundleWriter::make_parent() {
    // Records of one folder mostly follow each other: its files need it made once.
    std::filesystem::path parent = written_.parent_path();
    if (parent == made_folder_)
        return ok();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        return fail(os_error_text(ec));
    made_folder_ = std::move(parent);
    return ok();
}

void BundleWriter::start_writeback(bool whole) {
    const uint64_t written = record_size_ - remaining_;
    if (written == writeback_from_ || (!whole && written - writeback_from_ < kWritebackEvery))
        return;
    // Only starts the disk's work, without waiting: the flush before the next
    // marker then finds little left to write, and the stream does not stall there.
    (void)::sync_file_range(fd_.get(), static_cast<off_t>(writeback_from_),
                            static_cast<off_t>(written - writeback_from_), SYNC_FILE_RANGE_WRITE);
    writeback_from_ = written;
}

Result<void> BundleWriter::write_content(std::span<const unsigned char> bytes) {
    const size_t head = std::min(sizeof head_ - head_len_, bytes.size());
    std::copy_n(bytes.begin(), head, head_ + head_len_);
    head_len_ += head;
    remaining_ -= bytes.size();
    done_ += bytes.size();
    event_counter_ += bytes.size();
    // Large pieces are hashed on a second thread while this one writes them: the
    // two take about as long, and the disk and the digest then work at once. A
    // small piece is hashed here unless earlier ones still wait for the helper.
    HashHelper* helper = nullptr;
    if (bytes.size() >= kParallelHash || (digest_->helper && digest_->helper->behind()))
        helper = digest_->parallel();
    if (helper)
        helper->push(bytes, keep_);
    else
        digest_->sha.update(bytes.data(), bytes.size());
    Result<void> written = write_all(fd_.get(), bytes);
    if (!written.ok())
        return written;
    start_writeback(false);
    if (event_counter_ >= kEventEvery) {
        event_counter_ = 0;
        if (hooks_.progress)
            hooks_.progress(done_);
    }
    return ok();
}

Result<void> BundleWriter::complete_record() {
    stage_ = Stage::length;
    // A small file waits for the flush of the whole stream: started one by one,
    // thousands of them cost a call and a small write to the disk each.
    start_writeback(record_size_ >= kWritebackWhole);
    // Closed here, so that a failing close is seen.
    const std::optional<FileIdentity> identity =
        hooks_.staged ? descriptor_identity(fd_.get()) : std::nullopt;
    const int fd = fd_.release();
    Result<void> moded = created_ ? mark_if_program(fd, std::span(head_, head_len_)) : ok();
    if (::close(fd) != 0)
        return fail(os_error_text(errno));
    if (!moded.ok())
        return moded;
    if (digest_->helper)
        digest_->helper->drain();
    const std::string got = digest_->sha.hex_digest();
    if (requested_[record_].sha256 != got) {
        // A staged file that fails its check is of no use to any later attempt.
        if (hooks_.staging) {
            std::error_code ec;
            std::filesystem::remove(written_, ec);
        }
        return fail("sha256 mismatch for " + path_);
    }
    if (hooks_.staged) {
        if (!identity)
            return fail("cannot read back " + path_);
        if (Result<void> taken = hooks_.staged(path_, written_, *identity); !taken.ok())
            return taken;
    }
    if (!received_flags_[record_]) {
        received_flags_[record_] = true;
        received_.push_back(path_);
    }
    if (hooks_.progress)
        hooks_.progress(done_);
    checkpoint_counter_ += record_size_;
    if (checkpoint_counter_ >= kCheckpointEvery) {
        checkpoint_counter_ = 0;
        if (hooks_.checkpoint)
            hooks_.checkpoint(received_);
    }
    return ok();
}

Result<std::vector<std::string>> BundleWriter::finish() {
    if (error_)
        return *error_;
    switch (stage_) {
    case Stage::length:
    case Stage::size:
        return failed(fail("unexpected end of file")).err();
    case Stage::path:
        return failed(fail("early eof")).err();
    case Stage::content:
        return failed(fail("unexpected end of stream")).err();
    case Stage::ended:
        break;
    }
    for (std::size_t i = 0; i < requested_.size(); ++i) {
        if (!received_flags_[i] && expected_.at(requested_[i].path) == i)
            return failed(fail("bundle did not deliver " + requested_[i].path)).err();
    }
    return received_;
}

} // namespace vmq
