// The installs listings the pages read: each record says when its folder holds an
// update that started and did not complete, and to which version, as the launch
// that refuses it reads the mark.

#include "commands/launch.h"
#include "engine/markers.h"
#include "installed_game.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Eq;

class InstalledGamesTest : public ::testing::Test {
  protected:
    fs::path data() const { return root.path() / "data"; }
    fs::path games() const { return root.path() / "Games"; }

    // An installed game of version 1.0 under Games/<slug>/pc.
    fs::path install(const std::string& slug) {
        const fs::path folder = games() / slug / "pc";
        test::write_marked_folder(folder, {{"Demo.sh", "run"}, {"game/script.rpy", "label start:"}}, slug);
        test::record_install(data(), folder, slug);
        return folder;
    }
    static std::string listed(const std::string& slug, const fs::path& folder,
                              const std::string& extra = "") {
        return R"({"slug":")" + slug + R"(","installPath":")" + folder.string() +
               R"(","version":"1.0","platform":"pc")" + extra + "}";
    }
    std::string scan() { return h.answer("scan_installs", R"({"root":")" + games().string() + "\"}"); }

    test::TempDir root{"vmq-installed-games-test"};
    test::AppHarness h{{.data_dir = root.path() / "data"}};
};

// Rows: the mark an update left in the folder of "tale" (its format: the target
// version as a JSON text), and what the listings and the launch say of it.
TEST_F(InstalledGamesTest, ListingsNameTheUnfinishedUpdateOfEachFolder) {
    const struct {
        const char* name;
        std::optional<std::string> mark;
        std::string field;
        std::string refused_version;
    } rows[] = {
        {"no update started", std::nullopt, "", ""},
        {"an update to 2.0 cut short", R"("2.0")", R"(,"unfinishedUpdate":"2.0")", "2.0"},
        {"a damaged mark", "{not json", R"(,"unfinishedUpdate":"")", ""},
    };
    for (const auto& row : rows) {
        fs::remove_all(root.path());
        const fs::path tale = install("tale");
        const fs::path whole = install("whole");
        // The mark stands over a real mix: one file already holds the new version's
        // bytes. (Over a whole folder the scan would rightly clear it.)
        if (row.mark) {
            test::write_file(tale / kUpdatingRecord, *row.mark);
            test::write_file(tale / "game/script.rpy", "label start: # 2.0");
        }
        const std::string marked = listed("tale", tale, row.field);
        EXPECT_EQ(h.answer("installed_records"), "ok [" + marked + "," + listed("whole", whole) + "]")
            << row.name;
        // The scan adopts the folders again in the order it meets them.
        EXPECT_THAT(scan(), AnyOf(Eq("ok [" + marked + "," + listed("whole", whole) + "]"),
                                  Eq("ok [" + listed("whole", whole) + "," + marked + "]")))
            << row.name;
        // The launch refuses the folder the listings name, naming the same version.
        if (row.mark) {
            EXPECT_EQ(h.answer("launch_game", R"({"slug":"tale","platform":"pc"})"),
                      "err " + unfinished_update_text(row.refused_version))
                << row.name;
        }
    }
}

} // namespace
} // namespace vmq
