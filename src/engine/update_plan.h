#pragma once
// What an update must fetch, plus the small lookups the install modes share.
// Which files it removes is not planned from the installed list: an update that
// stopped half way has lost the old entries from it (install_job.h).

#include "records/install_manifest.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vmq {

struct UpdatePlan {
    // Copies of the manifest entries to fetch, in manifest order.
    std::vector<FileEntry> to_fetch;
};

// Path to sha256, as views into `entries`, which outlive it: a large game's
// lists are not held twice over. A later repeat of a path wins.
using HashesByPath = std::unordered_map<std::string_view, std::string_view>;
HashesByPath hashes_by_path(const std::vector<FileEntry>& entries);

// Whether a manifest entry must be fetched, given the installed hashes by path. An
// entry without a hash never counts as in place: nothing could confirm it.
bool needs_fetch(const FileEntry& entry, const HashesByPath& installed);

UpdatePlan plan_update(const std::vector<FileEntry>& manifest, const std::vector<FileEntry>& installed);

std::unordered_map<std::string, FileEntry> entries_by_path(const std::vector<FileEntry>& entries);
std::vector<std::string> entry_paths(const std::vector<FileEntry>& entries);
// The manifest entries whose path is not among `fetch`, in manifest order.
std::vector<FileEntry> not_in_fetch_set(const std::vector<FileEntry>& manifest,
                                        const std::vector<FileEntry>& fetch);
std::uint64_t total_size(const std::vector<FileEntry>& entries);

} // namespace vmq
