#include "engine/partial_install.h"

#include "common/file_system.h"
#include "common/link_free.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/install_job.h"
#include "engine/markers.h"

#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Folders deepest first, so that a folder is tried after everything below it.
struct DeeperFirst {
    bool operator()(const fs::path& a, const fs::path& b) const {
        const auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
        return depth(a) != depth(b) ? depth(a) > depth(b) : a < b;
    }
};

// Removals by paths relative to the install folder, none of them through a link
// (link_free.h): a folder of the game that another program replaced with a link
// to elsewhere loses nothing of what the link leads to.
class Removal {
  public:
    explicit Removal(const LinkFreeFolder& below) : below_(below) {}

    // A file, or a link in its place (never followed); a folder of that name is
    // only noted, to go once empty.
    Result<void> remove_entry(const fs::path& relative) {
        const std::optional<struct stat> found = below_.status(relative);
        if (!found)
            return ok();
        if (S_ISDIR(found->st_mode)) {
            folders_.insert(relative);
            return ok();
        }
        Result<bool> removed = below_.remove_file(relative);
        if (!removed.ok())
            return removed.err();
        if (removed.value())
            changed_.insert(relative.parent_path());
        return ok();
    }

    // The folders between `relative` and the install folder.
    void note_folders_above(const fs::path& relative) {
        for (fs::path at = relative.parent_path(); !at.empty(); at = at.parent_path())
            folders_.insert(at);
    }

    // Removes the noted folders that are empty, deepest first.
    Result<void> remove_empty_folders() {
        for (const fs::path& at : folders_) {
            Result<bool> removed = below_.remove_empty_folder(at);
            if (!removed.ok())
                return removed.err();
            if (removed.value()) {
                changed_.erase(at);
                changed_.insert(at.parent_path());
            }
        }
        return flush_changed();
    }

    // Flushes every folder whose entries changed and that is still there.
    Result<void> flush_changed() {
        for (const fs::path& at : changed_) {
            if (Result<void> flushed = below_.flush(at); !flushed.ok())
                return flushed;
        }
        changed_.clear();
        return ok();
    }

  private:
    const LinkFreeFolder& below_;
    std::set<fs::path, DeeperFirst> folders_;
    std::set<fs::path> changed_;
};

// The install folder, then the folders above it, `made` in all, each only while
// it is empty; their parents are flushed.
Result<void> remove_made_folders(const fs::path& folder, std::uint32_t made) {
    fs::path at = folder;
    std::set<fs::path> changed;
    for (std::uint32_t level = 0; level < made && at.has_relative_path(); ++level) {
        if (::rmdir(at.c_str()) != 0)
            break;
        changed.erase(at);
        changed.insert(at.parent_path());
        at = at.parent_path();
    }
    return flush_folders(changed);
}

} // namespace

Result<void> discard_unfinished_install(const fs::path& given) {
    const fs::path folder = given.filename().empty() ? given.parent_path() : given;
    Result<std::optional<LinkFreeFolder>> opened = LinkFreeFolder::open_unfollowed(folder);
    if (!opened.ok())
        return opened.err();
    if (!opened.value())
        return ok();
    const LinkFreeFolder& below = **opened;
    Removal removal(below);
    const std::optional<DeliveredFiles> delivered = read_delivered_files(folder);
    if (!delivered) {
        // A first record cut short while it was written: nothing of the install
        // came after it, and its name is the launcher's.
        if (!below.status(std::string(kDeliveredRecord)))
            (void)removal.remove_entry(temporary_name(kDeliveredRecord));
        return removal.flush_changed();
    }
    for (const std::string& path : delivered->paths) {
        const std::optional<fs::path> relative = safe_join(fs::path(), path);
        if (!relative)
            continue;
        // Its folders may have been made before any of its data arrived.
        removal.note_folders_above(*relative);
        if (Result<void> removed = removal.remove_entry(*relative); !removed.ok())
            return removed;
        for (const fs::path& staged : staging_paths(*relative)) {
            if (Result<void> removed = removal.remove_entry(staged); !removed.ok())
                return removed;
        }
    }
    for (std::string_view marker : {kInstalledMarker, kGameMarker, kUpdatingRecord, kInstalledJournal}) {
        for (const std::string& name : {std::string(marker), temporary_name(marker)}) {
            if (Result<void> removed = removal.remove_entry(name); !removed.ok())
                return removed;
        }
    }
    if (Result<void> cleared = remove_staging_folder(folder); !cleared.ok())
        return cleared;
    // The removals reach the disk before the record that lists them goes.
    if (Result<void> flushed = removal.flush_changed(); !flushed.ok())
        return flushed;
    for (const std::string& name : {temporary_name(kDeliveredRecord), std::string(kDeliveredRecord)}) {
        if (Result<void> removed = removal.remove_entry(name); !removed.ok())
            return removed;
    }
    if (Result<void> emptied = removal.remove_empty_folders(); !emptied.ok())
        return emptied;
    return remove_made_folders(folder, delivered->made_folders);
}

} // namespace vmq
