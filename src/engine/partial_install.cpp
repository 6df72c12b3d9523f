#include "engine/partial_install.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/install_job.h"
#include "engine/markers.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

class Removal {
  public:
    explicit Removal(fs::path folder) : folder_(std::move(folder)) {}

    // A file, or a link in its place (never followed); a folder of that name is
    // only noted, to go once empty.
    Result<void> remove_entry(const fs::path& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? ok() : fail(os_error_text(errno));
        if (S_ISDIR(st.st_mode)) {
            note_folder(path);
            return ok();
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return fail(os_error_text(errno));
        changed_.insert(path.parent_path());
        return ok();
    }

    // The folders between `path` and the install folder, not the install folder.
    void note_folders_above(const fs::path& path) {
        for (fs::path at = path.parent_path(); at != folder_ && at.native().size() > folder_.native().size();
             at = at.parent_path())
            note_folder(at);
    }

    // Removes the noted folders that are empty, then, while each is empty, the
    // install folder and its ancestors: `made` folders in all.
    Result<void> remove_empty_folders(std::uint32_t made) {
        for (const fs::path& at : folders_)
            remove_if_empty(at);
        fs::path at = folder_;
        for (std::uint32_t level = 0; level < made && at != at.root_path(); ++level) {
            if (!remove_if_empty(at))
                break;
            at = at.parent_path();
        }
        return flush_changed();
    }

    // Flushes every folder whose entries changed and that still exists.
    Result<void> flush_changed() {
        std::set<fs::path> existing;
        for (const fs::path& at : changed_) {
            std::error_code error;
            if (fs::is_directory(fs::symlink_status(at, error)))
                existing.insert(at);
        }
        changed_.clear();
        return flush_folders(existing);
    }

  private:
    void note_folder(const fs::path& path) { folders_.insert(path); }

    bool remove_if_empty(const fs::path& path) {
        if (::rmdir(path.c_str()) != 0)
            return false;
        changed_.erase(path);
        changed_.insert(path.parent_path());
        return true;
    }

    fs::path folder_;
    std::set<fs::path, DeeperFirst> folders_;
    std::set<fs::path> changed_;
};

fs::path sibling(const fs::path& path, std::string_view suffix) {
    fs::path named = path;
    named += suffix;
    return named;
}

} // namespace

Result<void> discard_unfinished_install(const fs::path& given) {
    const fs::path folder = given.filename().empty() ? given.parent_path() : given;
    const std::optional<DeliveredFiles> delivered = read_delivered_files(folder);
    if (!delivered)
        return ok();
    Removal removal(folder);
    for (const std::string& path : delivered->paths) {
        const std::optional<fs::path> target = safe_join(folder, path);
        if (!target)
            continue;
        // Its folders may have been made before any of its data arrived.
        removal.note_folders_above(*target);
        if (Result<void> removed = removal.remove_entry(*target); !removed.ok())
            return removed;
        for (const fs::path& staged : staging_paths(*target)) {
            if (Result<void> removed = removal.remove_entry(staged); !removed.ok())
                return removed;
        }
    }
    for (std::string_view marker : {kInstalledMarker, kGameMarker, kUpdatingRecord, kInstalledJournal}) {
        for (const fs::path& path : {folder / marker, sibling(folder / marker, ".tmp")}) {
            if (Result<void> removed = removal.remove_entry(path); !removed.ok())
                return removed;
        }
    }
    // The removals reach the disk before the record that lists them goes.
    if (Result<void> flushed = removal.flush_changed(); !flushed.ok())
        return flushed;
    for (const fs::path& path : {sibling(folder / kDeliveredRecord, ".tmp"), folder / kDeliveredRecord}) {
        if (Result<void> removed = removal.remove_entry(path); !removed.ok())
            return removed;
    }
    return removal.remove_empty_folders(delivered->made_folders);
}

} // namespace vmq
