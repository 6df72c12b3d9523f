// The sprite:// handler over a real data folder: sprite folders made here, games
// installed as the Ren'Py fixtures of tests/fixtures/make_rpa.py.

#include "records/install_record.h"
#include "rpa/archive_file.h"
#include "rpa/rpa_fixtures.h"
#include "sprites/sprite_protocol.h"
#include "sprites/sprite_roots.h"
#include "support/test_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vmq::test::bytes_of;
using vmq::test::member_content;
using vmq::test::rpa_fixtures;
using vmq::test::write_file;

class SpriteProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        work_ = fs::path(VMQ_BINARY_DIR) / "test-work" / (std::string("sprites-") + info->name());
        fs::remove_all(work_);
        fs::create_directories(work_ / "data");
        app_.data_dir = work_ / "data";
    }
    void TearDown() override { fs::remove_all(work_); }

    void installs(const std::vector<std::pair<std::string, std::string>>& slug_and_fixture) {
        std::vector<vmq::InstallRecord> records;
        for (const auto& [slug, fixture] : slug_and_fixture)
            records.push_back({slug, (rpa_fixtures() / fixture).string(), "1.0", "pc", std::nullopt});
        write_file(work_ / "data" / "installed.json", vmq::install_records_to_json(records));
    }
    void roots(std::string_view json) { write_file(work_ / "data" / "sprite-roots.json", json); }
    // A sprite folder for "demo" below the work folder.
    fs::path root() {
        const fs::path r = work_ / "root";
        fs::create_directories(r);
        roots(R"({"demo": ")" + r.string() + R"("})");
        return r;
    }

    // The answer with its body read out of the file it is sent from: every file is
    // answered that way, never read whole into the answer.
    vmq::SchemeResponse get(std::string_view address, std::string method = "GET") {
        auto r = vmq::serve_sprite_request(app_, {std::move(method), std::string(address), {}, {}}, cache_);
        EXPECT_TRUE(r.body.empty()) << address;
        EXPECT_EQ(r.file.has_value(), r.status == 200) << address;
        if (r.file) {
            std::vector<std::uint8_t> buffer(7); // small, so that reads end mid-prefix and mid-file
            for (std::uint64_t at = 0;;) {
                const auto n = vmq::read_file_body(*r.file, at, buffer);
                if (!n.ok()) {
                    ADD_FAILURE() << address << ": " << n.error();
                    break;
                }
                if (n.value() == 0)
                    break;
                r.body.insert(r.body.end(), buffer.begin(),
                              buffer.begin() + static_cast<std::ptrdiff_t>(n.value()));
                at += n.value();
            }
            EXPECT_EQ(r.body.size(), r.file->size()) << address;
            r.file.reset();
        }
        return r;
    }

    fs::path work_;
    vmq::App app_;
    vmq::ArchiveIndexCache cache_;
};

void expect_not_found(const vmq::SchemeResponse& r) {
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
}

TEST_F(SpriteProtocolTest, ServesAnArchiveMemberWithItsHeaders) {
    installs({{"demo", "p5"}});
    const auto r = get("sprite://localhost/demo%2FImages%2FHero.png");
    EXPECT_EQ(r.status, 200);
    // Shared with the launcher's own pages only.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"content-type", "image/png"},
        {"cache-control", "no-store"},
        {"access-control-allow-origin", "app://localhost"}};
    EXPECT_EQ(r.headers, headers);
    EXPECT_EQ(r.body, member_content("images/hero.png"));
}

TEST_F(SpriteProtocolTest, InstalledGame) {
    // The first record of the slug is the only one tried, whatever its platform.
    installs({{"other", "p2"}, {"demo", "duplicates"}, {"demo", "p5"}});
    EXPECT_EQ(get("sprite://localhost/demo/images/hero.png").body, member_content("images/hero.png"));
    expect_not_found(get("sprite://localhost/demo/images/big.bin"));
    // A loose file of the game folder comes before the archive.
    EXPECT_EQ(get("sprite://localhost/other/images/loose.png").body, bytes_of("loose file"));
    // Any member of the archive, whatever its ending.
    EXPECT_EQ(get("sprite://localhost/other/images/big.bin").body, member_content("images/big.bin", 20000));
    EXPECT_EQ(get("sprite://localhost/other/x/../images/hero.png").status, 404);
    expect_not_found(get("sprite://localhost/nobody/images/hero.png"));
    expect_not_found(get("sprite://localhost/Demo/images/hero.png"));
}

// A member is sent from its archive, its prefix first: the same bytes as the
// archive reader gives, the prefix of either pickle form included.
TEST_F(SpriteProtocolTest, MembersWithPrefixesAreSentAsTheArchiveReads) {
    for (const std::string fixture : {"p2", "p5"}) {
        installs({{"demo", fixture}});
        for (const std::string member :
             {"images/prefixed.png", "images/text-prefix.png", "images/hero.png"}) {
            const auto expected = vmq::read_archive_file(rpa_fixtures() / fixture, "images.rpa", member);
            ASSERT_TRUE(expected) << fixture << " " << member;
            EXPECT_EQ(get("sprite://localhost/demo/" + member).body, *expected) << fixture << " " << member;
        }
    }
}

TEST_F(SpriteProtocolTest, RefusedRequests) {
    installs({{"demo", "p5"}});
    expect_not_found(get("sprite://localhost/demo/images/hero.png", "POST"));
    expect_not_found(get("sprite://localhost/demo"));
    expect_not_found(get("sprite://localhost/demo/"));
    expect_not_found(get("sprite://localhost/demo/images/missing.png"));
    vmq::App no_data_folder;
    expect_not_found(vmq::serve_sprite_request(
        no_data_folder, {"GET", "sprite://localhost/demo/images/hero.png", {}, {}}, cache_));
}

TEST_F(SpriteProtocolTest, SpriteFolder) {
    installs({{"demo", "p5"}});
    const fs::path r = root();
    write_file(r / "hero.png", "root hero");
    write_file(r / "Hero.PNG", "capital hero");
    write_file(r / "notes.txt", "notes");
    write_file(r / "model" / "hero.model3.json", "{}");
    write_file(r / "images" / "sprites" / "both.png", "nested both");
    write_file(r / "both.png", "flat both");

    const auto capital = get("sprite://localhost/demo/Hero.PNG");
    EXPECT_EQ(capital.body, bytes_of("capital hero"));
    EXPECT_EQ(capital.headers[0].second, "application/octet-stream");
    EXPECT_EQ(get("sprite://localhost/demo/model%2Fhero.model3.json").headers[0].second, "application/json");
    // Names that are no sprite assets are not looked for.
    expect_not_found(get("sprite://localhost/demo/notes.txt"));
    // The file system would stop reading the name at a NUL byte.
    expect_not_found(get("sprite://localhost/demo/notes.txt%00.png"));
    expect_not_found(get("sprite://localhost/demo/images/sprites/notes.txt"));
    // "images/sprites/" is tried as written, then without that beginning.
    EXPECT_EQ(get("sprite://localhost/demo/images/sprites/hero.png").body, bytes_of("root hero"));
    EXPECT_EQ(get("sprite://localhost/demo/images/sprites/both.png").body, bytes_of("nested both"));
    // The installed game is never consulted once a sprite folder is set.
    expect_not_found(get("sprite://localhost/demo/images/big.bin"));
    expect_not_found(get("sprite://localhost/demo/images/hero.png"));
    expect_not_found(get("sprite://localhost/demo/model/../hero.png"));
    expect_not_found(get("sprite://localhost/demo/images%2Fsprites%2F..%2Fhero.png"));
}

// The sprite folder is the user's: a link inside it may lead elsewhere inside it,
// but never outside.
TEST_F(SpriteProtocolTest, LinksInTheSpriteFolder) {
    installs({{"demo", "p5"}});
    const fs::path r = root();
    write_file(r / "hero.png", "root hero");
    write_file(work_ / "outside" / "secret.png", "secret");
    fs::create_symlink(r / "hero.png", r / "inside.png");
    fs::create_symlink(work_ / "outside" / "secret.png", r / "out.png");
    fs::create_symlink(work_ / "outside", r / "elsewhere");
    fs::create_symlink("../outside/secret.png", r / "relative.png");

    EXPECT_EQ(get("sprite://localhost/demo/inside.png").body, bytes_of("root hero"));
    expect_not_found(get("sprite://localhost/demo/out.png"));
    expect_not_found(get("sprite://localhost/demo/elsewhere/secret.png"));
    expect_not_found(get("sprite://localhost/demo/relative.png"));
    expect_not_found(get("sprite://localhost/demo/images/sprites/out.png"));

    // A sprite folder that is itself a link serves what lies in its target.
    fs::create_symlink(r, work_ / "root-link");
    roots(R"({"demo": ")" + (work_ / "root-link").string() + R"("})");
    EXPECT_EQ(get("sprite://localhost/demo/hero.png").body, bytes_of("root hero"));
    expect_not_found(get("sprite://localhost/demo/out.png"));
}

// Below an install's game folder nothing is reached through a link, not even one
// that stays inside it; every regular file there is served, whatever its ending.
// The game folder itself may be a link, as the search for it allows.
TEST_F(SpriteProtocolTest, LinksAndOtherFilesUnderAnInstall) {
    const fs::path game = work_ / "install" / "game";
    write_file(game / "hero.png", "hero");
    write_file(game / "notes.txt", "notes");
    write_file(game / "images" / "bg" / "harbor.jpg", "harbor");
    write_file(game / "saves" / "persistent", "saves");
    write_file(work_ / "home" / "secret.png", "secret");
    write_file(work_ / "home" / ".ssh" / "id.png", "key");
    fs::create_symlink(work_ / "home" / "secret.png", game / "leak.png");
    fs::create_symlink(work_ / "home", game / "linkdir");
    fs::create_symlink(game / "hero.png", game / "inside.png");
    // A game whose archive is a link, and one whose game folder is one.
    const fs::path linked_archive = work_ / "linked-archive" / "game";
    fs::create_directories(linked_archive);
    fs::create_symlink(rpa_fixtures() / "p5" / "game" / "images.rpa", linked_archive / "images.rpa");
    fs::create_directories(work_ / "linked-game");
    fs::create_symlink(rpa_fixtures() / "p5" / "game", work_ / "linked-game" / "game");
    std::vector<vmq::InstallRecord> records = {
        {"demo", (work_ / "install").string(), "1.0", "pc", std::nullopt},
        {"archive", (work_ / "linked-archive").string(), "1.0", "pc", std::nullopt},
        {"folder", (work_ / "linked-game").string(), "1.0", "pc", std::nullopt},
        {"plain", (rpa_fixtures() / "p5").string(), "1.0", "pc", std::nullopt}};
    write_file(work_ / "data" / "installed.json", vmq::install_records_to_json(records));

    EXPECT_EQ(get("sprite://localhost/demo%2Fhero.png").body, bytes_of("hero"));
    expect_not_found(get("sprite://localhost/demo%2Fleak.png"));
    expect_not_found(get("sprite://localhost/demo%2Flinkdir%2F.ssh%2Fid.png"));
    expect_not_found(get("sprite://localhost/demo%2Finside.png"));
    EXPECT_EQ(get("sprite://localhost/demo%2Fnotes.txt").body, bytes_of("notes"));
    EXPECT_EQ(get("sprite://localhost/demo/images/bg/harbor.jpg").body, bytes_of("harbor"));
    EXPECT_EQ(get("sprite://localhost/demo%2Fsaves%2Fpersistent").body, bytes_of("saves"));
    expect_not_found(get("sprite://localhost/demo/saves"));
    expect_not_found(get("sprite://localhost/demo/notes.txt%00.png"));
    expect_not_found(get("sprite://localhost/archive/images/hero.png"));
    EXPECT_EQ(get("sprite://localhost/folder/images/hero.png").body, member_content("images/hero.png"));
    EXPECT_EQ(get("sprite://localhost/plain/images/hero.png").body, member_content("images/hero.png"));
}

// A "sprite-roots.json" that is not an object of texts counts as absent: every
// game is served from its install.
TEST_F(SpriteProtocolTest, UnusableRootsFile) {
    installs({{"demo", "p5"}});
    const fs::path r = root();
    write_file(r / "images" / "hero.png", "root hero");
    EXPECT_EQ(get("sprite://localhost/demo/images/hero.png").body, bytes_of("root hero"));
    for (const std::string& json : {R"({"demo": ")" + r.string() + R"(", "other": 3})", std::string("[1]"),
                                    std::string("{"), std::string(R"({"Demo": "x"})")}) {
        roots(json);
        EXPECT_EQ(get("sprite://localhost/demo/images/hero.png").body, member_content("images/hero.png"))
            << json;
    }
    EXPECT_EQ(vmq::sprite_root_for(work_ / "data", "demo"), std::nullopt);
    roots(R"({"demo": "a", "demo": "b"})");
    EXPECT_EQ(vmq::sprite_root_for(work_ / "data", "demo"), fs::path("b"));
}

TEST(SpriteContentTypeTest, ByExactEnding) {
    const std::pair<std::string, std::string> rows[] = {
        {"a.webp", "image/webp"},
        {"a.png", "image/png"},
        {"hero.model3.json", "application/json"},
        {"hero.motion3.json", "application/json"},
        {"hero.moc3", "application/octet-stream"},
        {"Hero.PNG", "application/octet-stream"},
        {"a.png?x=1", "application/octet-stream"},
    };
    for (const auto& [path, type] : rows)
        EXPECT_EQ(vmq::sprite_content_type(path), type) << path;
}

TEST(SpriteAssetTest, ByLowerCasedEnding) {
    for (const char* name : {"a.png", "A.PNG", "b.WebP", "m.model3.json", "m.MOC3", "e.exp3.json",
                             "m.motion3.json", "d.cdi3.json", "p.physics3.json", "dir/\u00c9.PNG"})
        EXPECT_TRUE(vmq::is_sprite_asset(name)) << name;
    for (const char* name : {"a.json", "notes.txt", "a.png.txt", "moc3", "a.jpg", "a.png?x=1"})
        EXPECT_FALSE(vmq::is_sprite_asset(name)) << name;
}

} // namespace
