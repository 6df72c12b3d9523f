#pragma once
// Permission bits of the files an install writes. A file that replaces another
// keeps that file's mode; a new one that starts like a program (an ELF header or
// a "#!" line) gets execute bits, since a game's launcher script starts its
// binary only when that binary is executable.

#include "common/result.h"

#include <filesystem>
#include <span>
#include <sys/types.h>

namespace vmq {

// Bytes a program starts with: at least the first four of the file.
inline constexpr size_t kProgramHead = 4;

bool starts_like_program(std::span<const unsigned char> head);

// The owner's execute bit, and group's and others' where they may read.
mode_t with_execute_bits(mode_t mode);

// The permission bits a file passes on to the one that replaces it; set-id
// bits are never passed on.
mode_t kept_mode(mode_t mode);

// For a finished new file at `path` about to be renamed over `target`: the mode
// of `target` when it exists, else execute bits when the file starts like a
// program. Failure: the I/O error's text.
Result<void> settle_mode(const std::filesystem::path& path, const std::filesystem::path& target);

// For a newly created file open at `fd` whose content began with `head`.
Result<void> mark_if_program(int fd, std::span<const unsigned char> head);

} // namespace vmq
