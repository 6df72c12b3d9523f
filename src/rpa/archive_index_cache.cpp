/*
 * Hands out one shared index per archive state. Under the mutex a caller either finds a matching
 * slot or claims one with the future of its own promise. Decoding runs after the lock is released,
 * so a large archive does not hold up lookups of others, while callers who found the slot wait on
 * its future.
 */
#include "rpa/archive_index_cache.h"

#include "common/log.h"

#include <algorithm>

namespace vmq {

std::shared_ptr<const ArchiveIndex> ArchiveIndexCache::index_of(const std::filesystem::path& path, int fd,
                                                                const struct stat& st) {
    Key key{path.string(), st.st_dev, st.st_ino, st.st_size,
            std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
    std::shared_future<std::shared_ptr<const ArchiveIndex>> known;
    std::promise<std::shared_ptr<const ArchiveIndex>> decoding;
    {
        std::lock_guard lock(mutex_);
        const auto same_path =
            std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.key.path == key.path; });
        if (same_path != slots_.end() && same_path->key == key) {
            same_path->last_use = ++clock_;
            known = same_path->index;
        } else {
            // An older state of the same archive is of no further use: take its place.
            Slot* slot = nullptr;
            // Replacing a slot does not disturb its users: indexes handed out and futures being
            // waited on share ownership of their results.
            if (same_path != slots_.end())
                slot = &*same_path;
            else if (slots_.size() < capacity_)
                slot = &slots_.emplace_back();
            else
                slot = &*std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
                    return a.last_use < b.last_use;
                });
            *slot = Slot{std::move(key), decoding.get_future().share(), ++clock_};
        }
    }
    if (known.valid())
        return known.get();
    std::shared_ptr<const ArchiveIndex> index;
    std::string refused;
    if (auto decoded =
            read_archive_index(fd, static_cast<std::uint64_t>(st.st_size), max_index_members, &refused))
        index = std::make_shared<const ArchiveIndex>(std::move(*decoded));
    else if (!refused.empty())
        log_line("archive " + path.string() + " is not read: " + refused);
    // A failed decode is published too, as null: waiting callers get their answer, and later ones
    // do not repeat the attempt while the slot keeps this key.
    decoding.set_value(index);
    return index;
}

} // namespace vmq
