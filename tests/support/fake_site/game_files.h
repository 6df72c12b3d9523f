#pragma once
// Game versions served the way the site serves installs, built from a fixture tree:
// GET /manifest (the version's file list with hashes and deltas), POST /sign (signed
// addresses of /files/<slug>/<platform>/<path>, including patches) and POST /bundle
// (the requested files as one record stream). Switches give the misbehaving answers
// an install must survive; cuts, statuses and stalls come from the site's faults.

#include "fake_site/fake_site.h"
#include "fake_site/files.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vmq::test {

struct FixtureDelta {
    std::string from_sha256;
    std::string patch_path;                                 // the path that is signed and served
    std::string patch;                                      // its bytes
    std::optional<std::uint64_t> patch_size = std::nullopt; // announced instead of the real size
};

struct FixtureFile {
    std::string path;
    std::string bytes;
    std::optional<std::string> sha256; // announced instead of the real hash
    std::vector<FixtureDelta> deltas;
};

struct FixtureGame {
    std::string slug = "moonlit-letters";
    std::string platform = "pc";
    std::string version = "1.0";
    std::string distribution = "files";
    std::vector<FixtureFile> files;
};

// A version of the default game and platform.
FixtureGame fixture_game(std::vector<FixtureFile> files, std::string version = "1.0",
                         std::string distribution = "files");

// One record of a bundle stream.
std::string bundle_record(const std::string& path, const std::string& content);
inline constexpr char kBundleEnd[] = {0, 0, 0, 0};

class GameStore {
  public:
    // Replaces the version of that slug and platform, and serves its files.
    void publish(FixtureGame game);

    struct BundleSwitches {
        std::set<std::string> omit;                             // requested paths left out
        std::map<std::string, std::string> replace;             // path -> bytes sent instead
        std::vector<std::pair<std::string, std::string>> extra; // records sent first
        bool no_end = false;                                    // the end record is left out
        int repeat = 1;                                         // the records are sent this many times
    };
    void set_bundle(BundleSwitches switches);
    // Paths the signing answer leaves out.
    void set_unsigned(std::set<std::string> paths);

    std::optional<FixtureGame> game(const std::string& slug, const std::string& platform) const;
    BundleSwitches bundle() const;
    std::set<std::string> unsigned_paths() const;
    const std::shared_ptr<FileStore>& files() const { return files_; }

  private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, FixtureGame> games_;
    BundleSwitches bundle_;
    std::set<std::string> unsigned_;
    std::shared_ptr<FileStore> files_ = std::make_shared<FileStore>();
};

// Adds /manifest, /sign, /bundle and /files routes; the later /sign wins over others.
std::shared_ptr<GameStore> add_game_routes(FakeSite& site);

} // namespace vmq::test
