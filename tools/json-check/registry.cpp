/*
 * Keeps one constant table that ties a record name to two function pointers, both made by the
 * entry template for one C++ type. A lookup walks the table and hands back a pointer to a row, and
 * the name list is built from the same rows, so adding a row makes a record both findable and
 * listed. The table has static storage, so a returned pointer stays valid while the program runs.
 */
#include "registry.h"

#include "records/answers.h"
#include "records/calendar.h"
#include "records/game.h"
#include "records/install_manifest.h"
#include "records/install_record.h"
#include "records/latest_manifest.h"
#include "records/library.h"
#include "records/pairing.h"
#include "records/reviews.h"
#include "records/save_store.h"
#include "records/store_link.h"
#include "records/text_map.h"

#include <array>
#include <vector>

namespace vmq::json_check {
namespace {

// One row per record, and one per list document of it.
const auto records = std::array{
    entry<json::Value>("Value"),
    entry<StartResp>("StartResp"),
    entry<std::vector<StartResp>>("[StartResp]"),
    // Site documents and what they nest.
    entry<Game>("Game"),
    entry<StoreLink>("StoreLink"),
    entry<PendingVersion>("PendingVersion"),
    entry<ReviewSummary>("ReviewSummary"),
    entry<Me>("Me"),
    entry<Library>("Library"),
    entry<Calendar>("Calendar"),
    entry<CalendarEntry>("CalendarEntry"),
    entry<LauncherReviews>("LauncherReviews"),
    entry<ReviewItem>("ReviewItem"),
    entry<MyReview>("MyReview"),
    entry<PollResp>("PollResp"),
    entry<SignResp>("SignResp"),
    entry<LatestManifest>("LatestManifest"),
    entry<PlatformEntry>("PlatformEntry"),
    entry<Manifest>("Manifest"),
    entry<FileEntry>("FileEntry"),
    entry<DeltaEntry>("DeltaEntry"),
    // The launcher's own files: the library cache snapshot, "installed.json",
    // ".vmq-game.json", ".vmq-installed.json", the save store's settings,
    // journal and backup manifests, and "sprite-roots.json".
    entry<LibrarySession>("LibrarySession"),
    entry<InstallRecord>("InstallRecord"),
    entry<std::vector<InstallRecord>>("[InstallRecord]"),
    entry<GameMarker>("GameMarker"),
    entry<std::vector<FileEntry>>("[FileEntry]"),
    entry<Config>("Config"),
    entry<Journal>("Journal"),
    entry<snapshot::Manifest>("snapshot::Manifest"),
    entry<Backup>("Backup"),
    entry<Entry>("Entry"),
    entry<TextMap>("TextMap"),
    // Command arguments and answers.
    entry<ApkQuery>("ApkQuery"),
    entry<std::vector<ApkQuery>>("[ApkQuery]"),
    entry<InstallProgress>("InstallProgress"),
    entry<LaunchTarget>("LaunchTarget"),
    entry<SavesInfo>("SavesInfo"),
    entry<UpdateInfo>("UpdateInfo"),
    entry<VerifyReport>("VerifyReport"),
    entry<LocateResult>("LocateResult"),
};

} // namespace

// The match is exact and case-sensitive: "game" does not find "Game", and the brackets in
// "[StartResp]" are part of the name. Should two rows share a name, the first one wins.
const RecordEntry* find_record(std::string_view name) {
    for (const RecordEntry& e : records) {
        if (e.name == name)
            return &e;
    }
    // An empty name ends here too, as no row has one. Callers must test for null before they use
    // the entry.
    return nullptr;
}

std::string record_names() {
    std::string names;
    for (const RecordEntry& e : records) {
        // The separator goes before each name but the first, so the text grows from "Value" to
        // "Value, StartResp" and never ends in a comma.
        if (!names.empty())
            names += ", ";
        names += e.name;
    }
    return names;
}

} // namespace vmq::json_check
