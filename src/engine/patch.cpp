#include "engine/patch.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/thread_abort.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace vmq {
namespace {

constexpr std::size_t kOutputBuffer = 0x100000; // 1 MiB
// How much output is decoded between two releases of the reference's pages.
constexpr std::uint64_t kReleaseReferenceEvery = std::uint64_t{64} << 20;

struct Mapping {
    void* data = nullptr;
    size_t size = 0;
    ~Mapping() {
        if (data != nullptr)
            ::munmap(data, size);
    }
};

struct DCtxFree {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

bool stopped(const std::atomic<bool>* cancel) {
    return (cancel && cancel->load()) || thread_abandoned();
}

} // namespace

std::string zstd_error(size_t code) {
    return std::string("zstd: ") + ZSTD_getErrorName(code);
}

struct PatchDecoder::State {
    Mapping map;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx;
    UniqueFd out;
    std::vector<unsigned char> buffer;
    Sha256 sha;
    std::uint64_t written = 0;
    std::uint64_t since_release = 0;
    std::uint64_t max_output = 0;
    bool complete = false;
};

PatchDecoder::PatchDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
PatchDecoder::~PatchDecoder() = default;

Result<std::unique_ptr<PatchDecoder>> PatchDecoder::open(const std::filesystem::path& reference,
                                                         const std::filesystem::path& output,
                                                         std::uint64_t max_output) {
    auto s = std::make_unique<State>();
    s->max_output = max_output;
    UniqueFd ref(::open(reference.c_str(), O_RDONLY | O_CLOEXEC));
    if (!ref)
        return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(ref.get(), &st) != 0)
        return fail(os_error_text(errno));

    // Mapped, not read: an old file of several gigabytes costs no heap. An empty
    // file cannot be mapped and is simply an empty prefix.
    if (st.st_size > 0) {
        s->map.size = static_cast<size_t>(st.st_size);
        void* data = ::mmap(nullptr, s->map.size, PROT_READ, MAP_PRIVATE, ref.get(), 0);
        if (data == MAP_FAILED)
            return fail(os_error_text(errno));
        s->map.data = data;
        ::madvise(s->map.data, s->map.size, MADV_SEQUENTIAL);
    }

    s->dctx.reset(ZSTD_createDCtx());
    if (!s->dctx)
        return fail(zstd_error(static_cast<size_t>(-ZSTD_error_memory_allocation)));
    size_t rc = ZSTD_DCtx_setParameter(s->dctx.get(), ZSTD_d_windowLogMax, 31);
    if (ZSTD_isError(rc))
        return fail(zstd_error(rc));
    rc = ZSTD_DCtx_refPrefix(s->dctx.get(), s->map.data, s->map.size);
    if (ZSTD_isError(rc))
        return fail(zstd_error(rc));

    // Made anew, never through a link or a file linked elsewhere left under its name.
    if (::unlink(output.c_str()) != 0 && errno != ENOENT)
        return fail(os_error_text(errno));
    s->out.reset(::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!s->out)
        return fail(os_error_text(errno));
    s->buffer.resize(kOutputBuffer);
    return std::unique_ptr<PatchDecoder>(new PatchDecoder(std::move(s)));
}

Result<bool> PatchDecoder::feed(std::span<const unsigned char> input) {
    State& s = *state_;
    if (s.complete)
        return true;
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    for (;;) {
        if (stopped(cancel_))
            return cancelled_error();
        ZSTD_outBuffer step{s.buffer.data(), s.buffer.size(), 0};
        const size_t ret = ZSTD_decompressStream(s.dctx.get(), &step, &in);
        if (ZSTD_isError(ret))
            return fail(zstd_error(ret));
        if (step.pos > 0) {
            if (step.pos > s.max_output - s.written)
                return fail("the patched file is longer than its " + std::to_string(s.max_output) + " bytes");
            auto written = write_all(s.out.get(), std::span<const unsigned char>(s.buffer.data(), step.pos));
            if (!written.ok())
                return written.err();
            s.sha.update(s.buffer.data(), step.pos);
            s.written += step.pos;
            s.since_release += step.pos;
            // The mapping is private and never written, so its pages can be let go
            // at any time: one read again comes back from the page cache. Letting
            // them go as the output grows keeps a reference of gigabytes from
            // becoming resident whole while it is read from end to end.
            if (s.since_release >= kReleaseReferenceEvery && s.map.data != nullptr) {
                s.since_release = 0;
                ::madvise(s.map.data, s.map.size, MADV_DONTNEED);
            }
        }
        if (ret == 0) {
            // The frame is complete and flushed; what follows it is not read.
            s.complete = true;
            return true;
        }
        // A full output buffer may hold more back; otherwise all input is taken.
        if (step.pos < step.size && in.pos == in.size)
            return false;
    }
}

Result<std::string> PatchDecoder::finish() {
    if (!state_->complete)
        return fail("zstd: patch ended mid-frame (truncated)");
    return state_->sha.hex_digest();
}

std::optional<FileIdentity> PatchDecoder::output_identity() const {
    return descriptor_identity(state_->out.get());
}

Result<void> apply_patch(const std::filesystem::path& reference, std::span<const unsigned char> patch,
                         const std::filesystem::path& output) {
    auto decoder = PatchDecoder::open(reference, output);
    if (!decoder.ok())
        return decoder.err();
    if (auto fed = decoder.value()->feed(patch); !fed.ok())
        return fed.err();
    if (auto done = decoder.value()->finish(); !done.ok())
        return done.err();
    return ok();
}

Result<bool> decode_received_patch(const std::filesystem::path& reference,
                                   const std::filesystem::path& output, std::uint64_t max_output,
                                   const std::string& expected_sha256, ChannelReceiver& patch,
                                   const std::atomic<bool>& cancel, std::optional<FileIdentity>* verified) {
    auto decoder = PatchDecoder::open(reference, output, max_output);
    if (!decoder.ok())
        return decoder.err();
    decoder.value()->watch(&cancel);
    while (auto piece = patch.receive()) {
        auto fed = decoder.value()->feed(*piece);
        if (!fed.ok())
            return fed.err();
        if (fed.value()) {
            // What follows the frame is not read: the sender may stop now.
            patch.stop();
            break;
        }
    }
    if (stopped(&cancel))
        return cancelled_error();
    auto digest = decoder.value()->finish();
    if (!digest.ok())
        return digest.err();
    if (verified)
        *verified = decoder.value()->output_identity();
    return digest.value() == expected_sha256;
}

} // namespace vmq
