#pragma once
// An installed game as the launch and maintenance suites need it: files written
// into a folder, its two markers listing them with their hashes, and its record
// in the data folder's "installed.json".

#include "common/sha256.h"
#include "core/app_state.h"
#include "engine/install_records.h"
#include "engine/markers.h"
#include "records/install_record.h"
#include "support/test_files.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vmq::test {

struct GameFile {
    std::string path;
    std::string bytes;
};

// Writes the files and a game marker (and installed-files marker) listing them.
inline std::vector<FileEntry> write_marked_folder(const std::filesystem::path& folder,
                                                  const std::vector<GameFile>& files,
                                                  const std::string& slug = "demo",
                                                  const std::string& version = "1.0",
                                                  const std::string& platform = "pc") {
    std::vector<FileEntry> entries;
    for (const GameFile& file : files) {
        write_file(folder / file.path, file.bytes);
        entries.push_back({file.path, file.bytes.size(), sha256_hex(file.bytes), {}});
    }
    std::filesystem::create_directories(folder);
    (void)write_game_marker(folder, slug, version, platform, entries);
    (void)write_installed_marker(folder, entries);
    return entries;
}

inline void record_install(const std::filesystem::path& data_dir, const std::filesystem::path& folder,
                           const std::string& slug = "demo", const std::string& platform = "pc",
                           const std::string& version = "1.0") {
    // Written before the commands under test run, so no other writer shares the lock.
    AppState seeding;
    (void)upsert_install_record(seeding, data_dir / "installed.json", slug, folder.string(), version,
                                platform);
}

} // namespace vmq::test
