#include "engine/patch.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "engine/hash.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace vmq {
namespace {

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

} // namespace

std::string zstd_error(size_t code) {
    return std::string("zstd: ") + ZSTD_getErrorName(code);
}

Result<void> apply_patch(const std::filesystem::path& reference, std::span<const unsigned char> patch,
                         const std::filesystem::path& output) {
    UniqueFd ref(::open(reference.c_str(), O_RDONLY | O_CLOEXEC));
    if (!ref)
        return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(ref.get(), &st) != 0)
        return fail(os_error_text(errno));

    // Mapped, not read: an old file of several gigabytes costs no heap. An empty
    // file cannot be mapped and is simply an empty prefix.
    Mapping map;
    if (st.st_size > 0) {
        map.size = static_cast<size_t>(st.st_size);
        void* data = ::mmap(nullptr, map.size, PROT_READ, MAP_PRIVATE, ref.get(), 0);
        if (data == MAP_FAILED)
            return fail(os_error_text(errno));
        map.data = data;
        ::madvise(map.data, map.size, MADV_SEQUENTIAL);
    }

    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx)
        return fail(zstd_error(static_cast<size_t>(-ZSTD_error_memory_allocation)));
    size_t rc = ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, 31);
    if (ZSTD_isError(rc))
        return fail(zstd_error(rc));
    rc = ZSTD_DCtx_refPrefix(dctx.get(), map.data, map.size);
    if (ZSTD_isError(rc))
        return fail(zstd_error(rc));

    UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        return fail(os_error_text(errno));

    std::vector<unsigned char> buffer(0x100000);
    ZSTD_inBuffer in{patch.data(), patch.size(), 0};
    for (;;) {
        ZSTD_outBuffer step{buffer.data(), buffer.size(), 0};
        const size_t ret = ZSTD_decompressStream(dctx.get(), &step, &in);
        if (ZSTD_isError(ret))
            return fail(zstd_error(ret));
        if (step.pos > 0) {
            auto written = write_all(out.get(), std::span<const unsigned char>(buffer.data(), step.pos));
            if (!written.ok())
                return written;
        }
        if (ret == 0)
            return ok();
        if (step.pos == 0 && in.pos == in.size)
            return fail("zstd: patch ended mid-frame (truncated)");
    }
}

Result<bool> apply_patch_job(std::filesystem::path reference, std::vector<unsigned char> patch,
                             std::filesystem::path output, std::string expected_sha256,
                             std::optional<FileIdentity>* verified) {
    auto applied = apply_patch(reference, patch, output);
    if (!applied.ok())
        return applied.err();
    auto hashed = hash_file(output);
    if (!hashed.ok())
        return hashed.err();
    if (verified)
        *verified = hashed->identity;
    return hashed->sha256 == expected_sha256;
}

} // namespace vmq
