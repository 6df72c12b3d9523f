/*
 * Runs whole installs against a local fake site and checks what lands in the folder, which
 * requests were made and which progress events were sent. Tests describe a game, publish it and
 * run the install pipeline on it, then compare its result, the markers and the delivered record
 * with the fixture's own bytes. The site, event sink, app and temporary folder belong to the
 * fixture, so nothing carries over from one test to the next. Zips are made at run time by a
 * Python script, so python3 must be on the path.
 */
#include "common/sha256.h"
#include "core/app.h"
#include "engine/delivered_files.h"
#include "engine/install_pipeline.h"
#include "engine/markers.h"
#include "engine/partial_install.h"
#include "engine/progress.h"
#include "fake_site/fake_site.h"
#include "fake_site/game_files.h"
#include "recording_events.h"
#include "support/test_files.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using vmq::sha256_hex;
using vmq::test::FixtureFile;
using vmq::test::FixtureGame;

namespace {

// A missing file gives nullopt and an empty one gives "", so a comparison with expected text also
// fails when the file was never written.
std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A zip written by Python's zipfile; `members` is a Python list of
// (name, bytes, unix mode) tuples.
std::string make_zip(const fs::path& scratch, const std::string& members) {
    // The output name is fixed, so a second call with the same scratch folder replaces the first
    // zip. The folder must exist already; SetUp creates it.
    const fs::path out = scratch / "made.zip";
    // The list is pasted in as Python source, so an escape such as \\n in the C++ text reaches
    // Python as \n. The shift by 16 puts the Unix mode into the upper half of external_attr, where
    // zip tools look for it.
    const std::string script = "import zipfile,sys\n"
                               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    for name, data, mode in " +
                               members +
                               ":\n"
                               "        info = zipfile.ZipInfo(name)\n"
                               "        info.external_attr = mode << 16\n"
                               "        info.compress_type = zipfile.ZIP_DEFLATED\n"
                               "        z.writestr(info, data)\n";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before
    // python3 opens the script.
    std::ofstream(scratch / "make_zip.py") << script;
    const std::string cmd = "python3 " + (scratch / "make_zip.py").string() + " " + out.string();
    // An ASSERT cannot be used in a function that returns a value, so a failed script is only
    // recorded here and the caller goes on, with an empty string if no zip was written.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(out).value_or("");
}

class ArchiveInstallTest : public ::testing::Test {
  protected:
    // Only the scratch folder is made. The install folder is left out, so that the pipeline has to
    // create it itself.
    void SetUp() override {
        fs::create_directories(root_ / "scratch");
        app_.site_origin = site_.origin();
        app_.events = &events_;
    }

    // Publishes the game first, because the pipeline reads it back from the site. On success the
    // result holds the installed version, otherwise the error text.
    vmq::Result<std::string> install(const FixtureGame& g) {
        store_->publish(g);
        vmq::InstallEmitter emitter{&app_, g.slug, g.platform};
        // The tracker's callback does nothing, as the tests read progress from the events that the
        // sink recorded.
        auto tracker = vmq::start_transfer_attempt([](const vmq::TransferProgress&) {});
        return vmq::install_or_update(emitter, "token-valid", g.slug, g.platform, folder_, cancel_, *tracker);
    }

    // Slug, platform and version keep the fixture's defaults, on which the expected "1.0" and the
    // path under /files/moonlit-letters/pc/ depend.
    FixtureGame game(std::string distribution, std::vector<FixtureFile> files) {
        FixtureGame g;
        g.distribution = std::move(distribution);
        g.files = std::move(files);
        return g;
    }

    // (done, total, label) of every install-progress event.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> progress() const {
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> out;
        for (const auto& text : events_.payloads("install-progress")) {
            const auto p = nlohmann::json::parse(text);
            out.emplace_back(p["done"], p["total"], p["label"]);
        }
        return out;
    }

    vmq::test::FakeSite site_;
    // Members are initialised in the order of declaration: the routes need site_, root_ needs
    // temp_, and folder_ needs root_. Moving one above what it uses would read an object not yet
    // built.
    std::shared_ptr<vmq::test::GameStore> store_ = vmq::test::add_game_routes(site_);
    vmq::testing::RecordingEventSink events_;
    vmq::App app_;
    std::atomic<bool> cancel_{false};
    vmq::test::TempDir temp_{"vmq-archive"};
    fs::path root_ = temp_.path();
    fs::path folder_ = root_ / "game";
};

// Two files and one folder entry, marked by its trailing slash. Only the two files are expected in
// the installed list. The script has mode 0755, to show that the executable bit survives
// extraction.
const char kMembers[] = "[('game/script.rpy', b'label start:\\n', 0o100644),"
                        " ('Moonlit.sh', b'#!/bin/sh\\n', 0o100755),"
                        " ('game/saves/', b'', 0o40755)]";

TEST_F(ArchiveInstallTest, ArchiveIsDownloadedExtractedAndRemoved) {
    const std::string zip = make_zip(root_ / "scratch", kMembers);
    // In archive mode only the first file counts: the other two must be neither signed for nor
    // written.
    auto r = install(game(
        "archive",
        {{"moonlit-1.0.zip", zip, {}, {}}, {"ignored.bin", "x", {}, {}}, {"ignored2.bin", "y", {}, {}}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), "1.0");
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), "label start:\n");
    EXPECT_NE(fs::status(folder_ / "Moonlit.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(folder_ / "moonlit-1.0.zip"));
    EXPECT_FALSE(fs::exists(folder_ / "ignored.bin"));
    const auto signs = site_.requests_to(vmq::test::api_path("/sign"));
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(signs[0].body)["paths"], nlohmann::json::array({"moonlit-1.0.zip"}));

    auto listed = vmq::read_installed_files(folder_);
    // After sorting, "Moonlit.sh" comes first because an upper-case M is a smaller byte than a
    // lower-case g.
    std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].path, "Moonlit.sh");
    EXPECT_EQ(listed[1].path, "game/script.rpy");
    // Each member with the hash of the bytes written, so that Verify can prove
    // the folder whole without the site.
    EXPECT_EQ(listed[0].sha256, sha256_hex("#!/bin/sh\n"));
    EXPECT_EQ(listed[1].sha256, sha256_hex("label start:\n"));
    // This compares with the sorted list, so the marker must hold its files in path order,
    // although the zip has game/script.rpy first.
    EXPECT_EQ(vmq::read_game_marker(folder_)->files, listed);

    const auto events = progress();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), std::make_tuple(std::uint64_t{0}, zip.size(), std::string("Downloading…")));
    EXPECT_EQ(events.back(), std::make_tuple(zip.size(), zip.size(), std::string("Extracting…")));
}

TEST_F(ArchiveInstallTest, ArchiveAlreadyInPlaceIsOnlyExtracted) {
    const std::string zip = make_zip(root_ / "scratch", kMembers);
    fs::create_directories(folder_);
    // The same bytes as the published archive lie under its name, so its hash matches and no
    // download is needed. "Downloading…" is still announced once before "Extracting…".
    std::ofstream(folder_ / "moonlit-1.0.zip", std::ios::binary) << zip;
    auto r = install(game("archive", {{"moonlit-1.0.zip", zip, {}, {}}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(site_.requests_to("/files/moonlit-letters/pc/moonlit-1.0.zip").empty());
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), "label start:\n");
    const auto events = progress();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<2>(events[0]), "Downloading…");
    EXPECT_EQ(std::get<2>(events[1]), "Extracting…");
}

// Hostile archives are refused whole; the archive stays for a look, nothing is
// written outside the folder and no marker claims an install.
TEST_F(ArchiveInstallTest, HostileArchiveIsRefused) {
    // The first member is harmless and the second climbs out: from the install folder,
    // ../escaped.txt would land directly in root_, where the test looks for it.
    const std::string zip = make_zip(root_ / "scratch", "[('game/ok.txt', b'ok', 0o100644),"
                                                        " ('../escaped.txt', b'x', 0o100644)]");
    auto r = install(game("archive", {{"moonlit-1.0.zip", zip, {}, {}}}));
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
    EXPECT_TRUE(fs::exists(folder_ / "moonlit-1.0.zip"));
    EXPECT_FALSE(vmq::read_game_marker(folder_));
    // Given up on, it goes whole with the folder it made.
    ASSERT_TRUE(vmq::discard_unfinished_install(folder_).ok());
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_TRUE(fs::exists(root_ / "scratch"));
}

// Every member is on the delivered record before it lands, so an extraction cut
// short (here: before the markers) is discarded completely, folders included,
// and a file of the user's in the folder stays.
TEST_F(ArchiveInstallTest, ExtractionCutShortIsDiscardedByTheRecord) {
    const std::string zip = make_zip(root_ / "scratch", kMembers);
    ASSERT_TRUE(install(game("archive", {{"moonlit-1.0.zip", zip, {}, {}}})).ok());
    // Without the game marker a finished install looks like one that stopped before its markers
    // were written.
    fs::remove(folder_ / vmq::kGameMarker);
    std::ofstream(folder_ / "game" / "notes.txt") << "mine";
    ASSERT_TRUE(vmq::discard_unfinished_install(folder_).ok());
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
        left.push_back(fs::relative(entry.path(), folder_).string());
    std::sort(left.begin(), left.end());
    // "game" stays only because notes.txt is in it; the empty game/saves, the extracted files and
    // the launcher's own files are gone.
    EXPECT_EQ(left, (std::vector<std::string>{"game", "game/notes.txt"}));
}

// The launcher's own bookkeeping is not the archive's to write, at any level (an
// install folder may hold another one that a scan adopts): the archive is refused
// before any member is written.
TEST_F(ArchiveInstallTest, ArchiveCannotPlantTheLaunchersMarkers) {
    // The reserved names come at the top level, behind "./" and inside a subfolder, so a check of
    // the plain top-level name alone would miss some.
    const std::string zip =
        make_zip(root_ / "scratch",
                 "[('game/script.rpy', b'label start:\\n', 0o100644),"
                 " ('.vmq-game.json', b'{\"slug\":\"other\",\"version\":\"9\",\"files\":[]}', 0o100644),"
                 " ('.vmq-installed.json', b'[]', 0o100644),"
                 " ('.vmq-delivered.json', b'[\"game/saves/persistent\"]', 0o100644),"
                 " ('./.vmq-delivered.json', b'[\"game/saves/persistent\"]', 0o100644),"
                 " ('game/.vmq-game.json', b'kept', 0o100644)]");
    auto r = install(game("archive", {{"moonlit-1.0.zip", zip, {}, {}}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The game's archive holds \".vmq-game.json\", a name the launcher keeps for its own "
                         "files in an install folder; nothing of it was extracted.");
    EXPECT_FALSE(vmq::read_game_marker(folder_));
    // Had the planted record been taken over, a later discard would treat that save file as
    // delivered and remove it.
    EXPECT_FALSE(vmq::read_delivered_paths(folder_).contains("game/saves/persistent"));
    // game/script.rpy is the first member and harmless, so a missing folder shows that the names
    // are checked before anything is extracted.
    EXPECT_FALSE(fs::exists(folder_ / "game"));
    EXPECT_FALSE(fs::exists(folder_ / vmq::kInstalledMarker));
}

TEST_F(ArchiveInstallTest, SingleFileIsDownloadedIntoPlace) {
    // 5 << 20 is 5,242,880 bytes, enough for progress events between the first and the last.
    const std::string apk = std::string(5 << 20, 'q');
    auto r = install(game("file", {{"bin/Moonlit.AppImage", apk, {}, {}}}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(folder_ / "bin/Moonlit.AppImage"), apk);
    const auto listed = vmq::read_installed_files(folder_);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].sha256, sha256_hex(apk));
    const auto events = progress();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), std::make_tuple(std::uint64_t{0}, apk.size(), std::string("Downloading…")));
    // A single file has no extraction step, so the closing event carries an empty label.
    EXPECT_EQ(events.back(), std::make_tuple(apk.size(), apk.size(), std::string("")));
}

// The error is matched by its beginning only, since the wrong_hash message goes on with a port
// that differs between runs.
struct RefusalRow {
    const char* name;
    const char* distribution;
    std::vector<FixtureFile> files;
    std::string error_start;
};

// The row's name in test logs and CTest's list, instead of its raw bytes.
void PrintTo(const RefusalRow& row, std::ostream* out) {
    *out << row.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ArchiveRefusalTest : public ArchiveInstallTest, public ::testing::WithParamInterface<RefusalRow> {};

const RefusalRow kRefusals[] = {
    {"archive_without_file", "archive", {}, "archive manifest has no file"},
    {"file_without_entry", "file", {}, "file manifest has no entry"},
    {"archive_unsafe_path", "archive", {{"../a.zip", "z", {}, {}}}, "unsafe archive path ../a.zip"},
    {"file_unsafe_path", "file", {{"/etc/a", "z", {}, {}}}, "unsafe path"},
    {"wrong_hash",
     "file",
     {{"a.bin", "z", std::string(64, '0'), {}}},
     "sha256 mismatch for http://127.0.0.1:"},
};

TEST_P(ArchiveRefusalTest, EndsTheInstall) {
    auto r = install(game(GetParam().distribution, GetParam().files));
    ASSERT_FALSE(r.ok());
    // rfind with position 0 matches only at the very start, so this is a "starts with" test.
    EXPECT_EQ(r.error().rfind(GetParam().error_start, 0), 0u) << r.error();
    EXPECT_EQ(r.error().find("signature"), std::string::npos) << r.error();
    // Only the wrong_hash row downloads a.bin; there it shows that the rejected bytes do not stay
    // in staging. The other rows pass it trivially.
    EXPECT_FALSE(fs::exists(vmq::staging_folder_path(folder_) / vmq::StagingFolder::download_name("a.bin")));
    EXPECT_FALSE(vmq::read_game_marker(folder_));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ArchiveRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// Only the exact texts choose the other modes; anything else is per file.
TEST_F(ArchiveInstallTest, DistributionIsComparedExactly) {
    for (const char* distribution : {"File", "zip", "", "Archive"}) {
        // Without this the requests of earlier rounds would add up, and the second round would
        // count two bundles.
        site_.clear_requests();
        // Each round starts from no install, so a.bin has to be fetched again and the bundle
        // request is certain to be needed.
        fs::remove_all(folder_);
        auto r = install(game(distribution, {{"a.bin", "z", {}, {}}}));
        ASSERT_TRUE(r.ok()) << distribution << ": " << r.error();
        EXPECT_EQ(site_.requests_to(vmq::test::api_path("/bundle")).size(), 1u) << distribution;
    }
}

} // namespace
