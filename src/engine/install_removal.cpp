#include "engine/install_removal.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/link_free.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "engine/install_records.h"
#include "json/codec.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Beside "installed.json": one file for each removal under way.
constexpr std::string_view kJournalFolder = "removals";

fs::path without_trailing_separator(const fs::path& path) {
    return path.filename().empty() && path.has_parent_path() ? path.parent_path() : path;
}

bool exists_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path journal_folder(const fs::path& records) {
    return records.parent_path() / kJournalFolder;
}

// One name for each game, so that a later removal of the game takes its place.
fs::path journal_of(const fs::path& records, const InstallRecord& record) {
    return journal_folder(records) /
           (sha256_hex(record.slug + '\n' + record.platform).substr(0, 32) + ".json");
}

Result<void> write_journal(const fs::path& records, const InstallRecord& record) {
    if (Result<void> made = make_folders(journal_folder(records)); !made.ok())
        return made;
    return replace_file(journal_of(records, record), json::to_json(record));
}

Result<void> drop_journal(const fs::path& journal) {
    if (::unlink(journal.c_str()) != 0)
        return errno == ENOENT ? ok() : fail(os_error_text(errno));
    return flush_folder(journal.parent_path());
}

// Whatever is at `path` (a folder with everything in it, a link or a file), never
// through a link, then its parent flushed.
Result<void> remove_whole(const fs::path& path) {
    if (!exists_unfollowed(path))
        return ok();
    Result<LinkFreeFolder> parent = LinkFreeFolder::open(path.parent_path());
    if (!parent.ok())
        return parent.err();
    if (Result<void> removed = parent->remove_tree(path.filename()); !removed.ok())
        return removed;
    return parent->flush();
}

// Everything inside the removal folder, flushed; the folder itself stays as the
// mark of the removal until the record is gone. A link in its place is left for
// the last step: it is the whole of it.
Result<void> empty_removal_folder(const fs::path& aside) {
    Result<std::optional<LinkFreeFolder>> opened = LinkFreeFolder::open_unfollowed(aside);
    if (!opened.ok())
        return opened.err();
    if (!opened.value())
        return ok();
    if (Result<void> emptied = (*opened)->remove_contents(); !emptied.ok())
        return emptied;
    return (*opened)->flush();
}

// The game's "<slug>" folder when the install folder was "<slug>/<platform>" and
// nothing else is left in it; its parent flushed when it went.
void drop_slug_folder(const fs::path& folder, const InstallRecord& record) {
    const fs::path parent = folder.parent_path();
    if (folder.filename() == record.platform && parent.filename() == record.slug &&
        ::rmdir(parent.c_str()) == 0)
        (void)flush_folder(parent.parent_path());
}

// The removal folder, then the game's "<slug>" folder as above; the folders that
// changed are flushed.
Result<void> drop_removal_folder(const fs::path& folder, const fs::path& aside, const InstallRecord& record) {
    std::error_code error;
    fs::remove(aside, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(os_error_text(error));
    // A folder the user removed earlier has nothing left to flush.
    if (is_folder_unfollowed(folder.parent_path())) {
        if (Result<void> flushed = flush_folder(folder.parent_path()); !flushed.ok())
            return flushed;
    }
    drop_slug_folder(folder, record);
    return ok();
}

bool same_install(const InstallRecord& a, const InstallRecord& b) {
    return a.slug == b.slug && a.platform == b.platform &&
           without_trailing_separator(fs::path(a.install_path)) ==
               without_trailing_separator(fs::path(b.install_path));
}

} // namespace

bool removal_interrupted(const InstallRecord& record) {
    const fs::path folder(record.install_path);
    return !exists_unfollowed(without_trailing_separator(folder)) &&
           exists_unfollowed(removal_folder(folder));
}

void sweep_removal_folder(const fs::path& folder) {
    if (is_removal_folder(folder) && ::rmdir(folder.c_str()) == 0)
        (void)flush_folder(without_trailing_separator(folder).parent_path());
}

Result<void> remove_install(AppState& state, const fs::path& records, const InstallRecord& record) {
    const fs::path folder = without_trailing_separator(fs::path(record.install_path));
    const fs::path aside = removal_folder(folder);
    // The folder that holds the install folder, reached from the games folder
    // without following a link: a link on the way (a game's folder that another
    // program replaced) refuses before anything is written or removed.
    const std::size_t levels = levels_below_games(folder, record.slug, record.platform);
    if (Result<std::optional<LinkFreePath>> above =
            LinkFreePath::open(folder.parent_path(), levels - 1, false);
        !above.ok())
        return above.err();
    // On disk before anything moves: what the next start finishes if this is cut short.
    if (Result<void> noted = write_journal(records, record); !noted.ok())
        return noted;
    if (exists_unfollowed(folder)) {
        // Left by a removal that finished all but this, before the folder was used again.
        if (Result<void> cleared = remove_whole(aside); !cleared.ok())
            return cleared;
        std::error_code error;
        fs::rename(folder, aside, error);
        if (error)
            return fail(os_error_text(error));
        if (Result<void> flushed = flush_folder(folder.parent_path()); !flushed.ok())
            return flushed;
    }
    if (Result<void> emptied = empty_removal_folder(aside); !emptied.ok())
        return emptied;
    // The folders go while the record still names them: a note is followed only
    // for a recorded install (pending_removals), so a kill after the record went
    // must leave nothing of the install for the note to finish.
    if (Result<void> dropped = drop_removal_folder(folder, aside, record); !dropped.ok())
        return dropped;
    if (Result<void> forgotten = remove_install_record(state, records, record.slug, record.platform);
        !forgotten.ok())
        return forgotten;
    return drop_journal(journal_of(records, record));
}

std::vector<InstallRecord> pending_removals(const fs::path& records) {
    std::vector<InstallRecord> pending;
    Result<std::vector<std::string>> names = folder_entries(journal_folder(records), UnreadEntry::skip);
    if (!names.ok() || names->empty())
        return pending;
    const std::vector<InstallRecord> recorded = read_install_records(records);
    for (const std::string& name : names.value()) {
        const fs::path journal = journal_folder(records) / name;
        if (!name.ends_with(".json"))
            continue;
        Result<std::optional<std::string>> text = read_file(journal);
        if (!text.ok() || !text.value())
            continue;
        Result<InstallRecord> record = json::read_json<InstallRecord>(*text.value());
        // Cut short while it was written: its removal had not started.
        if (!record.ok() || journal != journal_of(records, record.value())) {
            (void)drop_journal(journal);
            continue;
        }
        // A note is followed only for a folder that is recorded as the game's
        // install: one that names any other folder (planted, or left after the
        // record went, when nothing of the install is left) would reach beside a
        // folder that is no install of the launcher's.
        const bool of_recorded_install =
            std::any_of(recorded.begin(), recorded.end(),
                        [&](const InstallRecord& known) { return same_install(known, record.value()); });
        if (!of_recorded_install) {
            (void)drop_journal(journal);
            continue;
        }
        pending.push_back(std::move(record).value());
    }
    return pending;
}

Result<void> finish_removal(AppState& state, const fs::path& records, const InstallRecord& pending) {
    const fs::path folder = without_trailing_separator(fs::path(pending.install_path));
    std::optional<InstallRecord> current =
        first_install_record(read_install_records(records), pending.slug, pending.platform);
    if (current && same_install(*current, pending) && !exists_unfollowed(folder))
        return remove_install(state, records, *current);
    // Either the removal had done all but its last steps (its record is gone), or
    // the folder is in use again (a new install in it, or a removal cut short
    // before it moved the folder): only what the removal left beside it goes.
    if (Result<void> cleared = remove_whole(removal_folder(folder)); !cleared.ok())
        return cleared;
    if (!exists_unfollowed(folder))
        drop_slug_folder(folder, pending);
    return drop_journal(journal_of(records, pending));
}

Result<void> clear_removal_leftover(const InstallRecord& record) {
    const fs::path folder = without_trailing_separator(fs::path(record.install_path));
    if (!exists_unfollowed(folder))
        return ok();
    return remove_whole(removal_folder(folder));
}

} // namespace vmq
