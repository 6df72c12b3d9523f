#pragma once
// What is installed on this machine: the install records list
// ("installed.json"), the game marker of an install folder (".vmq-game.json"),
// the installed-files list (".vmq-installed.json") and the record of what the
// launcher delivered into the folder (".vmq-delivered.json").

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "records/game.h"
#include "records/install_manifest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct InstallRecord {
    std::string slug;
    std::string install_path;
    std::string version;
    std::string platform = default_platform();
    // The executable the user chose, relative to install_path; the key is left
    // out when absent.
    std::optional<std::string> launch_exe;

    bool operator==(const InstallRecord&) const = default;
};

// An install record as the installs listings answer it: the record, and for a
// folder whose update started and has not completed, the version that update set
// out to reach (empty when that cannot be read; absent when no update is unfinished).
struct InstalledGame {
    std::string slug;
    std::string install_path;
    std::string version;
    std::string platform = default_platform();
    std::optional<std::string> launch_exe;
    std::optional<std::string> unfinished_update;

    bool operator==(const InstalledGame&) const = default;
};

struct GameMarker {
    std::string slug;
    std::string version;
    std::string platform = default_platform();
    std::vector<FileEntry> files;

    bool operator==(const GameMarker&) const = default;
};

// What the launcher's installs delivered into one folder: the manifest paths, and
// how many folders, counted from the install folder upwards, the first install
// created (0 when the install folder was there already). A "folderInode" that
// earlier launchers wrote is read past.
struct DeliveredFiles {
    std::vector<std::string> paths;
    std::uint32_t made_folders = 0;

    bool operator==(const DeliveredFiles&) const = default;
};

Result<InstallRecord> install_record_from_json(json::Reader& r);
void install_record_to_json(const InstallRecord& record, json::Writer& w);
// The whole content of "installed.json" and its exact compact form.
Result<std::vector<InstallRecord>> install_records_from_json(std::string_view text);
std::string install_records_to_json(const std::vector<InstallRecord>& records);

// The whole content of ".vmq-game.json" and its exact compact form.
Result<GameMarker> game_marker_from_json(std::string_view text);
std::string game_marker_to_bytes(const GameMarker& marker);
// The same bytes from the parts of a marker, without a copy of its file list;
// `sizes`, when given, holds one size per file, recorded in place of the entry's.
std::string game_marker_to_bytes(std::string_view slug, std::string_view version, std::string_view platform,
                                 const std::vector<FileEntry>& files,
                                 std::span<const std::uint64_t> sizes = {});

// The whole content of ".vmq-installed.json" and its exact compact form.
Result<std::vector<FileEntry>> installed_files_from_json(std::string_view text);
// `sizes` as for game_marker_to_bytes.
std::string installed_files_to_json(const std::vector<FileEntry>& files,
                                    std::span<const std::uint64_t> sizes = {});

// The whole content of ".vmq-delivered.json" and its exact compact form.
Result<DeliveredFiles> delivered_files_from_json(std::string_view text);
std::string delivered_files_to_json(const DeliveredFiles& delivered);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::InstallRecord> {
    static constexpr std::string_view name = "InstallRecord";
    static constexpr auto fields = std::tuple{
        required("slug", &InstallRecord::slug),
        required("installPath", &InstallRecord::install_path),
        required("version", &InstallRecord::version),
        defaulted("platform", &InstallRecord::platform),
        optional_absent("launchExe", &InstallRecord::launch_exe).omitted_when_absent(),
    };
};

template <> struct vmq::json::RecordTraits<vmq::InstalledGame> {
    static constexpr std::string_view name = "InstalledGame";
    static constexpr auto fields = std::tuple{
        required("slug", &InstalledGame::slug),
        required("installPath", &InstalledGame::install_path),
        required("version", &InstalledGame::version),
        defaulted("platform", &InstalledGame::platform),
        optional_absent("launchExe", &InstalledGame::launch_exe).omitted_when_absent(),
        optional_absent("unfinishedUpdate", &InstalledGame::unfinished_update).omitted_when_absent(),
    };
};

template <> struct vmq::json::RecordTraits<vmq::DeliveredFiles> {
    static constexpr std::string_view name = "DeliveredFiles";
    static constexpr auto fields = std::tuple{
        required("paths", &DeliveredFiles::paths),
        defaulted("madeFolders", &DeliveredFiles::made_folders),
    };
};

template <> struct vmq::json::RecordTraits<vmq::GameMarker> {
    static constexpr std::string_view name = "GameMarker";
    static constexpr auto fields = std::tuple{
        required("slug", &GameMarker::slug),
        required("version", &GameMarker::version),
        defaulted("platform", &GameMarker::platform),
        required("files", &GameMarker::files),
    };
};
