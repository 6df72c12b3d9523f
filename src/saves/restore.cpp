/*
 * Swaps a backup's files into the save folders under a journal, so that an interrupted restore can
 * be undone or finished later. restore_backup does its checks and backs up the current saves,
 * writes an uncommitted journal, builds a "-new" folder beside each save folder and swaps by
 * renames. With the swaps flushed it writes the journal as committed and hands over to
 * recover_restore, which also serves interrupted runs: by the journal's state it rolls each folder
 * back or deletes the leftovers. The journal goes last, because the work folders' names are
 * derived from its id.
 */
#include "saves/restore.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "engine/install_folder.h"
#include "json/codec.h"
#include "records/save_store.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/crash_point.h"
#include "saves/file_io.h"
#include "saves/save_paths.h"
#include "saves/save_roots.h"
#include "saves/save_tree.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Which backup an uncommitted restore copies, kept in the journal folder beside
// the journal (whose writes delete only files, and whose commit needs it no more).
// Recovery compares a folder that took the backup's place with that backup.
constexpr const char* source_file = "source";

// The backup id finds the manifest to compare with; the version is only passed on to the backup
// that settle_undo_folder may make.
struct RestoreSource {
    std::string backup_id;
    std::string version;
};

struct CopyPlan {
    const Entry* entry = nullptr;
    fs::path source;
    fs::path target;
};

bool entry_exists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Numbers work folders by save folder, so that two save folders with the same parent get different
// names: index 1 with "-old" gives "1-old".
std::string suffix(std::size_t index, std::string_view end) {
    return std::to_string(index) + std::string(end);
}

std::set<fs::path> parents_of(const std::vector<std::string>& roots) {
    std::set<fs::path> parents;
    for (const std::string& root : roots)
        parents.insert(fs::path(root).parent_path());
    return parents;
}

Result<void> write_source(const fs::path& store, const std::string& restore_id, const RestoreSource& source) {
    json::Value::Object record;
    record.emplace("restore", restore_id);
    record.emplace("backup", source.backup_id);
    record.emplace("version", source.version);
    const fs::path folder = journal_folder(store);
    Result<UniqueFd> fd = saves::create_new_file(folder / source_file);
    if (!fd.ok())
        return fd.err();
    Result<void> written = write_all(fd->get(), json::to_json(json::Value(std::move(record))));
    if (!written.ok())
        return written;
    if (Result<void> flushed = flush_file(fd->get()); !flushed.ok())
        return flushed;
    return flush_folder(folder);
}

// None when the record is missing, damaged or belongs to another restore.
std::optional<RestoreSource> read_source(const fs::path& store, const std::string& restore_id) {
    Result<std::string> bytes = saves::read_regular_file(journal_folder(store) / source_file);
    if (!bytes.ok())
        return std::nullopt;
    Result<json::Value> value = json::read_json<json::Value>(bytes.value());
    if (!value.ok())
        return std::nullopt;
    const json::Value* restore = value->find("restore");
    const json::Value* backup = value->find("backup");
    const json::Value* version = value->find("version");
    for (const json::Value* field : {restore, backup, version}) {
        if (field == nullptr || field->kind() != json::Value::Kind::string)
            return std::nullopt;
    }
    // The restore id ties the record to this journal. The backup id goes on to read_manifest, so
    // it must have the form of a record id first.
    if (restore->as_string() != restore_id || !is_record_id(backup->as_string()))
        return std::nullopt;
    return RestoreSource{backup->as_string(), version->as_string()};
}

// Compares the size first, so a file of the wrong length is refused without being hashed. Both
// checks use one descriptor and so look at the same file, even if the name changes hands in
// between.
Result<void> verify_backup_file(const CopyPlan& plan) {
    Result<UniqueFd> fd = saves::open_regular_file(plan.source);
    if (!fd.ok())
        return fd.err();
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        return fail(os_error_text(errno));
    if (static_cast<std::uint64_t>(info.st_size) != plan.entry->size)
        return fail(std::string(backup_verification_text));
    Result<std::string> digest = saves::sha256_fd(fd->get());
    if (!digest.ok())
        return digest.err();
    if (digest.value() != plan.entry->sha256)
        return fail(std::string(backup_verification_text));
    return ok();
}

// Hashes the written target rather than the source, so a copying error shows up as well as a
// backup file changed since verify_backup. The flush is left to copy_root, which does it for all
// files together.
Result<void> restore_file(const CopyPlan& plan) {
    Result<UniqueFd> source = saves::open_regular_file(plan.source);
    if (!source.ok())
        return source.err();
    Result<UniqueFd> target = saves::create_new_file(plan.target);
    if (!target.ok())
        return target.err();
    Result<std::uint64_t> size = saves::copy_file_contents(source->get(), target->get());
    if (!size.ok())
        return size.err();
    Result<std::string> digest = saves::sha256_fd(target->get());
    if (!digest.ok())
        return digest.err();
    if (digest.value() != plan.entry->sha256)
        return fail(std::string(restored_copy_text));
    VMQ_CRASH_POINT();
    return ok();
}

// Checks the manifest's structure and every backed-up file before anything
// changes; the answer is the failure of the first entry that fails.
Result<void> verify_backup(const snapshot::Manifest& manifest, const fs::path& snapshot,
                           std::size_t root_count, const CopyOptions& options) {
    std::vector<std::optional<CopyPlan>> plans(manifest.files.size());
    std::set<std::pair<std::uint64_t, std::string>> seen;
    for (std::size_t k = 0; k < manifest.files.size(); ++k) {
        const Entry& entry = manifest.files[k];
        // Stops at the first entry with an unknown folder index or a repeated path; that entry and
        // those after it keep no plan, and their jobs fail. With five files and a repeat at index
        // 2, plans 0 and 1 are set and 2 to 4 are not. The lowest failing index gives the answer,
        // so a damaged file 1 is reported before the repeat.
        if (entry.root >= root_count || !seen.emplace(entry.root, entry.path).second)
            break;
        plans[k] = CopyPlan{&entry, {}, {}};
    }
    return run_file_jobs(options.pool, plans.size(), options.workers, [&](std::size_t k) -> Result<void> {
        if (!plans[k])
            return fail(std::string(invalid_manifest_text));
        Result<fs::path> source =
            join_manifest_path(snapshot / std::to_string(plans[k]->entry->root), plans[k]->entry->path);
        if (!source.ok())
            return source.err();
        plans[k]->source = std::move(source).value();
        return verify_backup_file(*plans[k]);
    });
}

// Builds the work folder restore_work_name(<id>, "<i>-new") beside save folder i with the backup's files
// of that folder, each flushed and verified, then flushes its folders.
Result<void> copy_root(const snapshot::Manifest& manifest, const fs::path& snapshot, const std::string& root,
                       std::size_t index, const std::string& restore_id, const CopyOptions& options) {
    Result<fs::path> fresh = restore_work_path(root, restore_id, suffix(index, "-new"));
    if (!fresh.ok())
        return fresh.err();
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0)
        return fail(os_error_text(errno));
    Result<void> made = saves::make_new_folder(fresh.value(), info.st_mode & 07777);
    // The umask narrows the mode given to mkdir, so chmod sets it again: a save folder of mode
    // 0775 under umask 022 would otherwise come back as 0755.
    if (made.ok() && ::chmod(fresh->c_str(), info.st_mode & 07777) != 0)
        made = fail(os_error_text(errno));
    if (!made.ok())
        return made;
    VMQ_CRASH_POINT();

    const fs::path from = snapshot / std::to_string(index);
    std::vector<CopyPlan> plans;
    std::vector<fs::path> targets;
    for (const Entry& entry : manifest.files) {
        if (entry.root != index)
            continue;
        Result<fs::path> source = join_manifest_path(from, entry.path);
        if (!source.ok())
            return source.err();
        Result<fs::path> target = join_manifest_path(fresh.value(), entry.path);
        if (!target.ok())
            return target.err();
        // Copied here, before the next line moves the path out of `target`.
        targets.push_back(target.value());
        plans.push_back(CopyPlan{&entry, std::move(source).value(), std::move(target).value()});
    }
    // Starts with the work folder itself and grows by each subfolder made, so the flush at the end
    // covers the folders that gained entries.
    std::set<fs::path> folders{fresh.value()};
    Result<void> parents = saves::make_parent_folders(targets, folders);
    if (!parents.ok())
        return parents;
    Result<void> copied = run_file_jobs(options.pool, plans.size(), options.workers,
                                        [&](std::size_t k) { return restore_file(plans[k]); });
    if (!copied.ok())
        return copied;
    // copy_file_contents only starts the write-back. Waiting for it here keeps the later swap from
    // putting a folder in place whose files are not yet on disk.
    Result<void> flushed = flush_files(options.pool, targets, options.flushers);
    if (!flushed.ok())
        return flushed;
    return flush_folders(folders);
}

// Whether every file of `folder` is one that the restore copied into save folder
// `index`, unchanged. Anything else (an unknown backup included) means the folder
// may hold saves written after the restore.
bool holds_only_restored_files(const fs::path& store, const std::optional<RestoreSource>& source,
                               std::size_t index, const fs::path& folder, const CopyOptions& options) {
    if (!source)
        return false;
    Result<snapshot::Manifest> manifest = read_manifest(store, source->backup_id);
    if (!manifest.ok())
        return false;
    std::map<std::string, const Entry*> restored;
    for (const Entry& entry : manifest->files) {
        if (entry.root == index)
            restored.emplace(entry.path, &entry);
    }
    Result<std::vector<std::string>> files = collect_save_files(folder);
    if (!files.ok())
        return false;
    std::vector<CopyPlan> plans;
    // Goes over the files that are present, so an added or changed file counts and a deleted one
    // does not. With a.sav and b.sav restored, a folder holding just an unchanged a.sav passes,
    // while one that also holds c.sav fails.
    for (const std::string& file : files.value()) {
        auto found = restored.find(file);
        if (found == restored.end())
            return false;
        plans.push_back(CopyPlan{found->second, folder / file, {}});
    }
    return run_file_jobs(options.pool, plans.size(), options.workers,
                         [&](std::size_t k) { return verify_backup_file(plans[k]); })
        .ok();
}

// The folder a rollback moved out of a save folder's place ("-undo"): deleted when
// it holds nothing but what the restore copied, else kept as a backup first.
Result<void> settle_undo_folder(const fs::path& store, const Journal& journal,
                                const std::optional<RestoreSource>& source, std::size_t index,
                                const fs::path& undo, const CopyOptions& options) {
    if (!entry_exists(undo))
        return ok();
    if (!holds_only_restored_files(store, source, index, undo, options)) {
        std::vector<std::optional<fs::path>> sources(journal.roots.size());
        sources[index] = undo;
        // The backup must succeed before the folder is deleted. An interruption between the two
        // leaves "-undo" in place, and the next recovery takes this step again.
        Result<Backup> kept = create_backup_of(store, journal.roots, sources, source ? source->version : "",
                                               "pre-restore", options);
        if (!kept.ok())
            return kept.err();
        VMQ_CRASH_POINT();
    }
    Result<void> removed = remove_tree_checked(undo);
    if (!removed.ok())
        return removed;
    VMQ_CRASH_POINT();
    return ok();
}

// Reads from the names on disk how far the swap got. Without "-old", the save folder was not moved
// yet or an earlier recovery has put it back, so only leftovers are cleared. With "-old" but no
// save folder, the run stopped between two renames, and "-old" goes back. With both, something
// holds the place, such as the backup's copy, and moves to "-undo" first.
Result<void> roll_back_root(const fs::path& store, const Journal& journal,
                            const std::optional<RestoreSource>& source, std::size_t index,
                            const CopyOptions& options) {
    const std::string& root = journal.roots[index];
    Result<fs::path> old = restore_work_path(root, journal.id, suffix(index, "-old"));
    Result<fs::path> fresh = restore_work_path(root, journal.id, suffix(index, "-new"));
    Result<fs::path> undo = restore_work_path(root, journal.id, suffix(index, "-undo"));
    for (const auto* path : {&old, &fresh, &undo}) {
        if (!path->ok())
            return path->err();
    }
    if (entry_exists(old.value())) {
        // "-new" never held the save folder's place here: the copy the game never saw.
        Result<void> removed = remove_tree_checked(fresh.value());
        if (!removed.ok())
            return removed;
        VMQ_CRASH_POINT();
        if (entry_exists(root)) {
            // rename_no_replace refuses an occupied name, so an older "-undo" is settled first.
            // One can be there when a rollback stopped after moving the folder out and a new
            // folder has since appeared in the save folder's place.
            Result<void> settled = settle_undo_folder(store, journal, source, index, undo.value(), options);
            if (!settled.ok())
                return settled;
            Result<void> moved = saves::rename_no_replace(root, undo.value());
            if (!moved.ok())
                return moved;
            VMQ_CRASH_POINT();
        }
        Result<void> back = saves::rename_no_replace(old.value(), root);
        if (!back.ok())
            return back;
        VMQ_CRASH_POINT();
    }
    // After the branch above "-new" is already gone, so this relies on remove_tree_checked
    // accepting a missing folder.
    Result<void> removed = remove_tree_checked(fresh.value());
    if (!removed.ok())
        return removed;
    // Left until the previous saves are back under their own name. If keeping or deleting "-undo"
    // fails, the journal stays and the next recovery tries again.
    return settle_undo_folder(store, journal, source, index, undo.value(), options);
}

// Leaves the save folder itself alone, since after the commit it holds the backup's files. "-old"
// may go because restore_backup made a "pre-restore" backup before the swap; "-new" was renamed
// into place and is normally absent.
Result<void> finish_root(const Journal& journal, std::size_t index) {
    const std::string& root = journal.roots[index];
    for (std::string_view end : {"-new", "-old"}) {
        Result<fs::path> work = restore_work_path(root, journal.id, suffix(index, end));
        if (!work.ok())
            return work.err();
        Result<void> removed = remove_tree_checked(work.value());
        if (!removed.ok())
            return removed;
        VMQ_CRASH_POINT();
    }
    return ok();
}

// Serves only the text of an answer, so a parent that cannot be listed is passed over instead of
// hiding what the others hold. Work folders of any restore match, not just those of one id.
std::vector<std::string> work_folders_beside(const std::vector<std::string>& roots) {
    std::vector<std::string> found;
    for (const fs::path& parent : parents_of(roots)) {
        Result<std::vector<std::string>> names = folder_entries(parent);
        if (!names.ok())
            continue;
        for (const std::string& name : names.value()) {
            if (is_restore_work_name(name))
                found.push_back(printable_path((parent / name).native()));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i == 0 ? "" : ", ") + texts[i];
    return out;
}

// Moves the journal folder aside as "restore-journal.<why>-<nanoseconds>" and
// answers `opening`, where it went, and the work folders found beside `roots`.
Result<void> set_journal_aside(const fs::path& store, std::string_view why, const std::string& opening,
                               const std::vector<std::string>& roots) {
    const fs::path aside = store / ("restore-journal." + std::string(why) + "-" + epoch_nanos_text());
    if (::rename(journal_folder(store).c_str(), aside.c_str()) != 0)
        return fail(opening + " The journal could not be set aside: " + os_error_text(errno));
    Result<void> synced = flush_folder(store);
    if (!synced.ok())
        return synced;
    const std::string text = opening + " Nothing was undone or deleted; the journal was set aside as " +
                             printable_path(aside.native()) + ".";
    const std::vector<std::string> folders = work_folders_beside(roots);
    // Answers a failure although the move worked: the caller must learn that the restore was
    // neither undone nor finished, and where to look.
    if (folders.empty())
        return fail(text + " No restore work folders were found beside the save folders.");
    return fail(text + " Check these folders beside your save folders for saves: " + joined(folders) + ".");
}

// A journal that cannot be read would keep the game locked for good. It is set
// aside instead; every work folder stays where it is for the user to look into.
Result<void> set_damaged_journal_aside(const fs::path& store, const std::vector<std::string>& roots) {
    return set_journal_aside(store, "damaged", "The restore journal could not be read.", roots);
}

// A journal naming other save folders than the settings is not acted on: its
// folders are not approved. Since the folders cannot be changed while it exists,
// keeping it would lock the game for good; it is set aside like a damaged one,
// and the answer names the folders it was for and every work folder beside them.
Result<void> set_unmatched_journal_aside(const fs::path& store, const Journal& journal,
                                         const std::vector<std::string>& roots) {
    std::vector<std::string> named;
    for (const std::string& root : journal.roots)
        named.push_back(printable_path(root));
    const std::string opening =
        std::string(journal_mismatch_text) + " It was for " +
        (named.empty() ? std::string("no save folders") : "the save folders " + joined(named)) + ".";
    // Work folders lie beside the folders the journal names, which may differ from those in the
    // settings, so both sets are searched; parents_of drops repeated parents.
    std::vector<std::string> searched = journal.roots;
    searched.insert(searched.end(), roots.begin(), roots.end());
    return set_journal_aside(store, "unmatched", opening, searched);
}

} // namespace

Result<fs::path> restore_work_path(const fs::path& root, std::string_view restore_id,
                                   std::string_view suffix) {
    if (!is_record_id(restore_id))
        return fail(std::string(invalid_restore_id_text));
    // A root such as "/" has no relative part and is its own parent, so nothing can be put beside
    // it.
    if (!root.has_relative_path())
        return fail(std::string(no_parent_text));
    // Sharing the save folder's parent makes each swap a rename within one folder, and flushing
    // that folder covers both names.
    const fs::path work = root.parent_path() / restore_work_name(restore_id, suffix);
    Result<void> checked = ensure_no_reparse_points(work);
    if (!checked.ok())
        return checked.err();
    return work;
}

Result<void> restore_backup(const fs::path& store, const std::vector<std::string>& roots,
                            std::string_view backup_id, std::string_view version,
                            const CopyOptions& options) {
    if (restore_pending(store))
        return fail(std::string(recover_previous_first_text));
    Result<std::vector<std::string>> canonical = approved_save_roots(store, roots);
    if (!canonical.ok())
        return canonical.err();
    Result<snapshot::Manifest> manifest = read_manifest(store, backup_id);
    if (!manifest.ok())
        return manifest.err();
    // The order counts too, since entries name their folder by index: with two folders exchanged,
    // the files of folder 0 would go into the wrong one.
    if (manifest->roots != canonical.value())
        return fail(std::string(different_folders_text));
    for (const std::string& root : canonical.value()) {
        Result<void> swappable = check_swappable_root(root);
        if (!swappable.ok())
            return swappable;
    }
    Result<fs::path> snapshot = backup_dir(store, manifest->backup.id);
    if (!snapshot.ok())
        return snapshot.err();
    Result<void> verified = verify_backup(manifest.value(), snapshot.value(), canonical->size(), options);
    if (!verified.ok())
        return verified;
    // Comes after the verification, so a damaged backup is refused before another backup is made,
    // and before the journal, so a failure here leaves the save folders untouched.
    Result<Backup> before = create_backup(store, canonical.value(), version, "pre-restore", options);
    if (!before.ok())
        return before.err();
    VMQ_CRASH_POINT();

    Journal journal{new_record_id(), canonical.value(), false};
    Result<void> step = write_journal(journal_folder(store), journal);
    if (!step.ok())
        return step;
    // The journal must be on disk before the first folder moves: its own folder
    // was flushed by the write, the store holds the folder's name.
    step = flush_folder(store);
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();
    // Lies in the journal's folder and carries its id, so it follows the journal. If the run stops
    // before this, recovery finds no source, but no save folder has been moved yet either.
    step = write_source(store, journal.id, RestoreSource{manifest->backup.id, std::string(version)});
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();

    // Builds every copy before the first swap, so a full disk or a failed hash leaves all save
    // folders in place and gives recovery only "-new" folders to delete.
    for (std::size_t i = 0; i < journal.roots.size(); ++i) {
        step = copy_root(manifest.value(), snapshot.value(), journal.roots[i], i, journal.id, options);
        if (!step.ok())
            return step;
    }
    const std::set<fs::path> parents = parents_of(journal.roots);
    step = flush_folders(parents);
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();

    for (std::size_t i = 0; i < journal.roots.size(); ++i) {
        const std::string& root = journal.roots[i];
        Result<EntryKind> kind = examine_entry(root, false);
        if (!kind.ok())
            return kind.err();
        Result<fs::path> old = restore_work_path(root, journal.id, suffix(i, "-old"));
        if (!old.ok())
            return old.err();
        Result<fs::path> fresh = restore_work_path(root, journal.id, suffix(i, "-new"));
        if (!fresh.ok())
            return fresh.err();
        // Between these two renames the save folder does not exist, and "-old" alone tells
        // recovery so. Take two folders and a stop after the first swap: folder 0 has "0-old" and
        // is rolled back, while folder 1 has only "1-new", which is deleted.
        step = saves::rename_no_replace(root, old.value());
        if (!step.ok())
            return step;
        VMQ_CRASH_POINT();
        step = saves::rename_no_replace(fresh.value(), root);
        if (!step.ok())
            return step;
        VMQ_CRASH_POINT();
    }
    // Every swap on disk before the journal says so.
    step = flush_folders(parents);
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();

    // The turning point for all folders together: while the newest record is uncommitted, recovery
    // undoes every swap; once this one is on disk, it keeps them all and deletes the "-old"
    // folders.
    journal.committed = true;
    // The write flushes the record's folder before it deletes the older record, so
    // the clean-up below never runs ahead of the commit on disk.
    step = write_journal(journal_folder(store), journal);
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();
    // The clean-up is the path an interrupted run would take. A failure answered from here comes
    // after the commit, so the backup is already in place and a later recovery finishes the rest.
    return recover_restore(store, journal.roots, options);
}

std::optional<std::vector<std::string>> journal_roots(const fs::path& store) {
    Result<std::optional<json::Value>> value = read_newest_json(journal_folder(store));
    if (!value.ok() || !value->has_value())
        return std::nullopt;
    Result<Journal> journal = journal_from_value(**value);
    if (!journal.ok())
        return std::nullopt;
    return std::move(journal->roots);
}

Result<void> recover_restore(const fs::path& store, const std::vector<std::string>& roots,
                             const CopyOptions& options) {
    if (!restore_pending(store))
        return ok();
    Result<std::optional<json::Value>> value = read_newest_json(journal_folder(store));
    // A journal folder without a record means the run stopped before its first record was written,
    // when no work folder existed yet, or while the journal was being deleted, when all was
    // settled. Either way nothing needs undoing.
    if (value.ok() && !value->has_value()) {
        Result<void> removed = remove_tree_checked(journal_folder(store));
        if (!removed.ok())
            return removed;
        return flush_folder(store);
    }
    std::optional<Journal> journal;
    if (value.ok()) {
        Result<Journal> read = journal_from_value(**value);
        // The id becomes part of the names of folders that get renamed and deleted, so a malformed
        // one counts as damage.
        if (read.ok() && is_record_id(read->id))
            journal = std::move(read).value();
    }
    if (!journal)
        return set_damaged_journal_aside(store, roots);
    if (journal->roots != roots)
        return set_unmatched_journal_aside(store, *journal, roots);

    // Only a rollback uses the source. A missing one is no error: settle_undo_folder then makes a
    // backup before it deletes "-undo".
    const std::optional<RestoreSource> source =
        journal->committed ? std::nullopt : read_source(store, journal->id);
    for (std::size_t i = 0; i < journal->roots.size(); ++i) {
        Result<EntryKind> kind = examine_entry(journal->roots[i], false);
        if (!kind.ok())
            return kind.err();
        // A failure returns with the journal still there, and the next run starts again at folder
        // 0. Folders already done have no work folders left, so going over them again changes
        // nothing.
        Result<void> done = journal->committed ? finish_root(*journal, i)
                                               : roll_back_root(store, *journal, source, i, options);
        if (!done.ok())
            return done;
    }
    // The folders' final names on disk before the journal that explains them goes.
    Result<void> step = flush_folders(parents_of(journal->roots));
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();
    step = remove_tree_checked(journal_folder(store));
    if (!step.ok())
        return step;
    VMQ_CRASH_POINT();
    // Without this flush a power loss could bring the journal folder back, and the finished
    // recovery would run once more.
    return flush_folder(store);
}

} // namespace vmq
