#pragma once
// ".vmq-updating.json" in an install folder: the version that a run set out to
// reach when it first changed a file of the version installed there. An update is
// made in place (no second copy of the game is kept), so once that change is made
// the folder may hold files of two uploads until the run completes; while the mark
// is there the game is not started.
//
// The mark goes on disk, flushed (file, then folder), just before the first change
// to a file of a folder that holds an installed version, whatever the version
// texts (an upload that replaces files under the same version text mixes as well
// as a new version does), and also when the game marker is missing but files are
// there. A change is any file a run renames into place, writes under its own name,
// or removes: a patch result, a download, a bundle record, an archive's members, a
// stale file. A run that fails or pauses before its first change (the site refuses
// signing, every download fails or stalls, Pause) writes no mark, and the game stays
// playable. A first install into a folder that holds nothing needs none: there is
// nothing old to mix, and the folder has no game marker, so it is never launched or
// adopted before the install completes.
//
// The mark goes once the run completes, or once Verify finds the folder whole
// against its installed version by hashing it: every file of the game marker
// holds its hash and no file that the launcher delivered beyond them is on disk.
// Either removal is flushed. Nothing else clears it: a scan, a retag or a locate
// never settles a folder that holds unfinished work.

#include "common/result.h"
#include "engine/markers.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// Whether a run into `folder` must mark before its first change: the folder holds
// a game marker, a mark of an earlier run, a list of installed files, or any file
// (launcher files aside). A folder that cannot be listed counts as holding files.
bool holds_installed_version(const std::filesystem::path& folder);

// The mark of one run. Every writer calls `before_change` just before each change
// to a file of the folder; the first call of a needed mark writes it. Safe to call
// from several threads; a failure to write it must stop the change, and every
// later call answers that failure again.
class UpdateMark {
  public:
    // `needed`: holds_installed_version of the folder when the run began.
    UpdateMark(std::filesystem::path folder, std::string version, bool needed);
    UpdateMark(const UpdateMark&) = delete;
    UpdateMark& operator=(const UpdateMark&) = delete;

    Result<void> before_change();
    // before_change, for writers that know nothing of marks.
    std::function<Result<void>()> hook();

  private:
    std::mutex mutex_;
    std::filesystem::path folder_;
    std::string version_;
    bool pending_;
    std::optional<Error> failed_;
};

// The version of an update that started in `folder` and has not completed. Never
// fails: a damaged record still means an unfinished update, of an unknown version.
std::optional<std::string> unfinished_update(const std::filesystem::path& folder);

// Removes the record once the folder holds the new version whole; the removal is
// flushed before the call answers.
Result<void> note_update_done(const std::filesystem::path& folder);

// The files that the launcher delivered into `folder` (".vmq-delivered.json") that
// `files` does not list and that are on disk: files an unfinished update added. The
// staging names recorded beside a delivered file ("<file>.part", "<file>.1.part",
// "<file>.delta.part", ..., or a short ".vmq-...part" form) are not files of any
// version and do not count.
std::vector<std::string> delivered_beyond(const std::filesystem::path& folder,
                                          const std::vector<FileEntry>& files);

// Whether the folder holds work that has not settled: an unfinished update's
// mark, or a journal of files an update was about to replace or placed. The
// folder's records are then newer than any list that a scan, a retag or a locate
// would write; only the install itself or Verify settles them.
bool holds_unsettled_work(const std::filesystem::path& folder);

} // namespace vmq
