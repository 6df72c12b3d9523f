#pragma once
// Several files in flight at once: a backup or a restore copies, hashes and
// flushes its files on threads lent by the blocking pool, the calling thread
// working beside them.

#include "common/result.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace vmq {

class BlockingPool;

struct CopyOptions {
    // Lends the threads beyond the calling one; none: the calling thread does all.
    BlockingPool* pool = nullptr;
    // How many files are copied and hashed at once.
    std::size_t workers = 4;
    // How many copies are flushed at once. A flush mostly waits for the disk, and
    // the file system commits the flushes that wait together in one go.
    std::size_t flushers = 32;
};

// Runs job(0) .. job(count - 1), up to `at_once` at a time: the calling thread and
// as many of the pool's threads as are free to join it. Never waits for a pool
// thread that has not started, so a full pool only makes it slower. After a
// failure no further job starts; the answer is the failure of the lowest index
// that failed.
Result<void> run_file_jobs(BlockingPool* pool, std::size_t count, std::size_t at_once,
                           const std::function<Result<void>(std::size_t)>& job);

// Flushes each file to disk (fsync), `at_once` at a time.
Result<void> flush_files(BlockingPool* pool, const std::vector<std::filesystem::path>& files,
                         std::size_t at_once);

} // namespace vmq
