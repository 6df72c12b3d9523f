/*
 * Compares file lists by path and hash to choose what an update fetches. plan_update indexes the
 * installed list with hashes_by_path and asks needs_fetch about each manifest entry. The other
 * functions are independent lookups and sums over such lists.
 */
#include "engine/update_plan.h"

#include <string_view>
#include <unordered_set>

namespace vmq {

bool needs_fetch(const FileEntry& entry, const HashesByPath& installed) {
    // Tested first, or an installed entry that also lacks a hash would compare equal and count as
    // in place.
    if (entry.sha256.empty())
        return true;
    const auto it = installed.find(entry.path);
    return it == installed.end() || it->second != entry.sha256;
}

UpdatePlan plan_update(const std::vector<FileEntry>& manifest, const std::vector<FileEntry>& installed) {
    const HashesByPath hashes = hashes_by_path(installed);
    UpdatePlan plan;
    for (const FileEntry& entry : manifest) {
        if (needs_fetch(entry, hashes))
            plan.to_fetch.push_back(entry);
    }
    return plan;
}

HashesByPath hashes_by_path(const std::vector<FileEntry>& entries) {
    HashesByPath map;
    map.reserve(entries.size());
    // Replaces only the hash on a repeat; the key remains a view of the first entry's path, so the
    // whole list must stay unchanged while the map is used.
    for (const FileEntry& entry : entries)
        map.insert_or_assign(entry.path, entry.sha256);
    return map;
}

std::unordered_map<std::string, FileEntry> entries_by_path(const std::vector<FileEntry>& entries) {
    std::unordered_map<std::string, FileEntry> map;
    // Copies whole entries, so unlike hashes_by_path the map may outlive the list. The last repeat
    // of a path wins.
    for (const FileEntry& entry : entries)
        map[entry.path] = entry;
    return map;
}

std::vector<std::string> entry_paths(const std::vector<FileEntry>& entries) {
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (const FileEntry& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

std::vector<FileEntry> not_in_fetch_set(const std::vector<FileEntry>& manifest,
                                        const std::vector<FileEntry>& fetch) {
    std::unordered_set<std::string_view> fetched;
    fetched.reserve(fetch.size());
    for (const FileEntry& entry : fetch)
        fetched.insert(entry.path);
    std::vector<FileEntry> out;
    // Only a capacity guess; the test keeps the unsigned subtraction from wrapping when the fetch
    // list is longer.
    out.reserve(manifest.size() > fetch.size() ? manifest.size() - fetch.size() : 0);
    for (const FileEntry& entry : manifest) {
        if (!fetched.contains(entry.path))
            out.push_back(entry);
    }
    return out;
}

std::uint64_t total_size(const std::vector<FileEntry>& entries) {
    std::uint64_t sum = 0;
    for (const FileEntry& entry : entries)
        sum += entry.size;
    return sum;
}

} // namespace vmq
