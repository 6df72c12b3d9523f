#pragma once
// SHA-256 of whole files, as the lowercase hex text that manifests, markers and
// backup manifests store, and what identifies the file a hash was read from.

#include "common/result.h"
#include "engine/markers.h"
#include "records/install_manifest.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vmq {

// What tells one file's bytes from others without reading them: the file (device
// and inode), its length and its last change of data to the nanosecond. A rename
// or a change of mode keeps it; a write, a truncation or another file under the
// name changes it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_sec = 0;
    std::int64_t modified_nsec = 0;

    bool operator==(const FileIdentity&) const = default;
};

struct HashedFile {
    std::string sha256;
    // Of the descriptor that was read, the same before and after the read; none
    // when the file changed while it was read.
    std::optional<FileIdentity> identity;
};

// 64 lowercase hex digits, or the text of the open or read error.
Result<std::string> sha256_file(const std::filesystem::path& path);
// The same with the identity of the file that was read.
Result<HashedFile> hash_file(const std::filesystem::path& path);

// The identity of the file at `path` (links followed); none when it cannot be read.
// The same of an open file.
std::optional<FileIdentity> descriptor_identity(int fd);
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The entries of files found in `folder`, each with its sha256 filled in from the
// file opened by its own name. A file that cannot be read is left out, as if it
// were missing: one unreadable file must not make the rest count as absent.
std::vector<FileEntry> hash_found_files(const std::filesystem::path& folder, std::vector<FoundFile> files);

} // namespace vmq
