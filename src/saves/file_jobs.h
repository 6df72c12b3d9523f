#pragma once
// Several files in flight at once: a backup or a restore copies and hashes its
// files on several threads, those of the blocking pool when it is given.

#include "common/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace vmq {

class BlockingPool;

struct CopyOptions {
    // How many files are copied and hashed at once.
    std::size_t workers = 4;
    // How many copies are flushed at once. A flush mostly waits for the disk, and
    // the file system commits the flushes that wait together in one go.
    std::size_t flushers = 32;
    // Where the helper threads come from; none: threads of the call's own.
    BlockingPool* pool = nullptr;
};

// Runs job(0) .. job(count - 1) on up to `workers` threads; the calling thread is
// one of them, so the work gets done even when every pool thread is busy (a helper
// that starts after the work ran out does nothing). After a failure no further job
// starts; the answer is the failure of the lowest index that failed.
Result<void> run_file_jobs(std::size_t count, std::size_t workers,
                           const std::function<Result<void>(std::size_t)>& job, BlockingPool* pool = nullptr);

// Flushes each file to disk (fsync), `threads` at once.
Result<void> flush_files(const std::vector<std::filesystem::path>& files, std::size_t threads,
                         BlockingPool* pool = nullptr);

} // namespace vmq
