#pragma once
// Records that exist only as command answers or event payloads, the one record
// a command reads from its arguments, and the answer encoders of the commands
// whose answer is a record or a list.

#include "common/result.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/calendar.h"
#include "records/game.h"
#include "records/install_record.h"
#include "records/save_store.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vmq {

// Payload of the "install-progress" event.
struct InstallProgress {
    std::string slug;
    std::string platform;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::string label;

    bool operator==(const InstallProgress&) const = default;
};

// One candidate executable of an install.
struct LaunchTarget {
    std::string exe;   // relative to the install folder
    std::string arch;  // "x64" or "x86"
    std::string label; // "64-bit" or "32-bit"

    bool operator==(const LaunchTarget&) const = default;
};

// The save-backup state of one game on one platform.
struct SavesInfo {
    bool supported = false;
    std::vector<std::string> roots;
    bool automatic = false;
    std::vector<Backup> backups; // newest first
    bool recovery_pending = false;

    bool operator==(const SavesInfo&) const = default;
};

struct UpdateInfo {
    bool update_available = false;
    std::string version;
    std::string notes;
    std::string mode; // "portable" or "installer"
    std::string download_url;

    bool operator==(const UpdateInfo&) const = default;
};

struct VerifyReport {
    std::uint32_t missing = 0;
    std::uint32_t mismatched = 0;

    bool operator==(const VerifyReport&) const = default;
};

// What adopting an existing copy of a game found.
struct LocateResult {
    std::string version;
    std::uint32_t files = 0;

    bool operator==(const LocateResult&) const = default;
};

// An install or update of a game into a folder: one that runs while no page
// awaits its answer (the pages that started it are gone), or one that waits.
struct InstallInProgress {
    std::string slug;
    std::string platform;
    std::string install_dir;

    bool operator==(const InstallInProgress&) const = default;
};

// Where new games go on this system, and how its paths are written; the installs
// that pages loaded after the old ones went are to take over, and those they are
// to queue again.
struct InstallDefaults {
    std::string install_dir;
    std::string path_separator;
    std::vector<InstallInProgress> running_installs;
    std::vector<InstallInProgress> waiting_installs;

    bool operator==(const InstallDefaults&) const = default;
};

// One item of the "items" argument of "installed_apks".
struct ApkQuery {
    std::string slug;
    std::string package;
    std::string version;
    std::string current_version_name;

    bool operator==(const ApkQuery&) const = default;
};

// Two texts written as a two-element array.
using SpriteSource = std::pair<std::string, std::string>;

Result<ApkQuery> apk_query_from_value_array(const json::Value::Array& elements);
Result<ApkQuery> apk_query_from_value_object(const json::Value::Object& members);
// The whole "items" value: an array of queries in either form.
Result<std::vector<ApkQuery>> apk_queries_from_value(const json::Value& items);

std::string install_progress_to_json(const InstallProgress& progress);
void launch_target_to_json(const LaunchTarget& target, json::Writer& w);

std::string saves_info_response(const SavesInfo& info);
std::string update_info_response(const UpdateInfo& info);
std::string verify_report_response(const VerifyReport& report);
std::string locate_result_response(const LocateResult& result);
std::string install_records_response(const std::vector<InstallRecord>& records);
std::string installed_games_response(const std::vector<InstalledGame>& games);
std::string launch_targets_response(const std::vector<LaunchTarget>& targets);
std::string games_response(const std::vector<Game>& games);
std::string calendar_response(const std::vector<CalendarEntry>& entries);
// Generic objects, each written with its keys in ascending byte order.
std::string recovery_pending_response(const std::vector<json::Value>& items);
std::string sprite_sources_response(const std::vector<SpriteSource>& sources);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::InstallProgress> {
    static constexpr std::string_view name = "InstallProgress";
    static constexpr auto fields = std::tuple{
        required("slug", &InstallProgress::slug),   required("platform", &InstallProgress::platform),
        required("done", &InstallProgress::done),   required("total", &InstallProgress::total),
        required("label", &InstallProgress::label),
    };
};

template <> struct vmq::json::RecordTraits<vmq::LaunchTarget> {
    static constexpr std::string_view name = "LaunchTarget";
    static constexpr auto fields = std::tuple{
        required("exe", &LaunchTarget::exe),
        required("arch", &LaunchTarget::arch),
        required("label", &LaunchTarget::label),
    };
};

template <> struct vmq::json::RecordTraits<vmq::SavesInfo> {
    static constexpr std::string_view name = "SavesInfo";
    static constexpr auto fields = std::tuple{
        required("supported", &SavesInfo::supported),
        required("roots", &SavesInfo::roots),
        required("automatic", &SavesInfo::automatic),
        required("backups", &SavesInfo::backups),
        required("recoveryPending", &SavesInfo::recovery_pending),
    };
};

template <> struct vmq::json::RecordTraits<vmq::UpdateInfo> {
    static constexpr std::string_view name = "UpdateInfo";
    static constexpr auto fields = std::tuple{
        required("updateAvailable", &UpdateInfo::update_available),
        required("version", &UpdateInfo::version),
        required("notes", &UpdateInfo::notes),
        required("mode", &UpdateInfo::mode),
        required("downloadUrl", &UpdateInfo::download_url),
    };
};

template <> struct vmq::json::RecordTraits<vmq::VerifyReport> {
    static constexpr std::string_view name = "VerifyReport";
    static constexpr auto fields = std::tuple{
        required("missing", &VerifyReport::missing),
        required("mismatched", &VerifyReport::mismatched),
    };
};

template <> struct vmq::json::RecordTraits<vmq::LocateResult> {
    static constexpr std::string_view name = "LocateResult";
    static constexpr auto fields = std::tuple{
        required("version", &LocateResult::version),
        required("files", &LocateResult::files),
    };
};

template <> struct vmq::json::RecordTraits<vmq::InstallInProgress> {
    static constexpr std::string_view name = "InstallInProgress";
    static constexpr auto fields = std::tuple{
        required("slug", &InstallInProgress::slug),
        required("platform", &InstallInProgress::platform),
        required("installDir", &InstallInProgress::install_dir),
    };
};

template <> struct vmq::json::RecordTraits<vmq::InstallDefaults> {
    static constexpr std::string_view name = "InstallDefaults";
    static constexpr auto fields = std::tuple{
        required("installDir", &InstallDefaults::install_dir),
        required("pathSeparator", &InstallDefaults::path_separator),
        required("runningInstalls", &InstallDefaults::running_installs),
        required("waitingInstalls", &InstallDefaults::waiting_installs),
    };
};

template <> struct vmq::json::RecordTraits<vmq::ApkQuery> {
    static constexpr std::string_view name = "ApkQuery";
    static constexpr auto fields = std::tuple{
        required("slug", &ApkQuery::slug),
        required("package", &ApkQuery::package),
        required("version", &ApkQuery::version),
        required("currentVersionName", &ApkQuery::current_version_name),
    };
};
