#pragma once
// Several files in flight at once: a backup or a restore copies and hashes its
// files on a small set of threads of its own.

#include "common/result.h"

#include <cstddef>
#include <functional>

namespace vmq {

// How many files a backup or a restore works on at once.
struct CopyOptions {
    std::size_t workers = 4;
};

// Runs job(0) .. job(count - 1) on up to `workers` threads (the calling thread is
// one of them). After a failure no further job starts; the answer is the failure
// of the lowest index that failed.
Result<void> run_file_jobs(std::size_t count, std::size_t workers,
                           const std::function<Result<void>(std::size_t)>& job);

} // namespace vmq
