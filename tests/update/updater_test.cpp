#include "fake_site/fake_site.h"
#include "fake_site/launcher_latest.h"
#include "signing.h"
#include "support/test_files.h"
#include "update/base64.h"
#include "update/check_update.h"
#include "update/package_version.h"
#include "update/updater.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/statvfs.h>
#include <thread>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// A size as the updater's messages tell it: in bytes under 1 MiB, else in MiB to a
// tenth. The test package holds the launcher built here, which a sanitizer build
// makes larger than 1 MiB.
std::string told(std::uint64_t n) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (n < mib)
        return std::to_string(n) + " bytes";
    const std::uint64_t tenths = n * 10 / mib;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " MiB";
}

std::string shell_quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Runs a command and answers what it printed.
std::string output_of(const std::string& command) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        out += buf;
    }
    ::pclose(pipe);
    return out;
}

// Every file, folder and link below root, with file contents, as one comparable map.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_symlink()) {
            out[rel] = "link -> " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            out[rel] = "folder";
        } else {
            out[rel] = test::read_file(e.path());
        }
    }
    return out;
}

// An installed stand-in launcher 0.8.17 in its own folder, a released 0.9.0
// package signed at test time, and a fake site that offers it.
class UpdaterTest : public ::testing::Test {
  public:
    void SetUp() override {
        key_ = test::make_signing_key(dir_.path(), "release");
        other_key_ = test::make_signing_key(dir_.path(), "other");

        fs::create_directories(install_);
        fs::copy_file(VMQ_PROBE_OLD, install_ / "launcher");
        test::write_file(install_ / "resources.txt", "old resources");

        fs::create_directories(tree_ / "share");
        fs::copy_file(VMQ_PROBE_NEW, tree_ / "launcher");
        test::write_file(tree_ / "resources.txt", "new resources");
        test::write_file(tree_ / "share/notes.txt", "What is new.");
        fs::create_symlink("../resources.txt", tree_ / "share/resources");
        release_ = test::add_launcher_latest_route(site_);
        repack("0.9.0");
        offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_);
        before_ = snapshot(install_);
    }

    // The release tree packed and signed as a package that states `version`,
    // served as launcher-0.9.0.tar.gz.
    void repack(const std::string& version) {
        test::write_file(tree_ / std::string(package_version_file), version + "\n");
        package_ = pack(tree_, "package.tar.gz");
        signature_ = test::sign_file(key_, package_);
        release_->put_package("launcher-0.9.0.tar.gz", test::read_file(package_));
    }

    fs::path pack(const fs::path& tree, const std::string& name) {
        fs::path out = dir_.path() / name;
        test::run_or_fail("tar -czf " + shell_quoted(out) + " -C " + shell_quoted(tree) + " .");
        return out;
    }

    std::string package_url(const std::string& name) const {
        return site_.origin() + test::launcher_package_path(name);
    }

    // `size` is the JSON of a "size" beside the address, or empty for none.
    void offer(const std::string& version, const std::string& url, const std::string& signature,
               const std::string& size = "") {
        release_->set_document(
            R"({"version":")" + version +
            R"(","notes":"Notes.","pub_date":"2026-12-01T00:00:00Z","platforms":{)"
            R"("windows-x86_64":{"url":"https://example.invalid/setup.exe","signature":"x"},)"
            R"("linux-x86_64":{"url":")" +
            url + R"(","signature":")" + signature + R"(")" + (size.empty() ? "" : R"(,"size":)" + size) +
            "}}}");
    }

    UpdaterSettings settings() const {
        UpdaterSettings s;
        s.api_base = site_.api_base();
        s.pubkey = key_.setting;
        s.current_version = "0.8.17";
        s.install_dir = install_;
        s.executable_name = "launcher";
        return s;
    }

    // One updater of one launcher: runs share the lock the launcher keeps for them.
    Result<bool> install(const UpdaterSettings& s) { return install_latest_release(s, updating_); }

    // The install is as it was and nothing was left beside it.
    void expect_unchanged(const std::string& label) {
        EXPECT_EQ(snapshot(install_), before_) << label;
        std::size_t beside = 0;
        for (const auto& e : fs::directory_iterator(install_.parent_path())) {
            beside += e.path() != install_;
        }
        EXPECT_EQ(beside, 0u) << label;
    }

    test::TempDir dir_;
    std::mutex updating_;
    fs::path install_ = dir_.path() / "prefix" / "velmora";
    fs::path tree_ = dir_.path() / "release-tree";
    test::SigningKey key_;
    test::SigningKey other_key_;
    fs::path package_;
    std::string signature_;
    test::FakeSite site_;
    std::shared_ptr<test::LauncherRelease> release_;
    std::map<std::string, std::string> before_;
};

// The real path: the installed copy updates itself, restarts into the new
// binary, and the new binary reports the new version and finds nothing newer.
TEST_F(UpdaterTest, InstallsAndRestartsIntoTheNewVersion) {
    std::string out =
        output_of(shell_quoted(install_ / "launcher") + " --update " + shell_quoted(settings().api_base) +
                  " " + shell_quoted(key_.setting) + " 2>&1");

    EXPECT_EQ(out, "version 0.8.17\nversion 0.9.0\nup to date\n");
    EXPECT_EQ(test::read_file(install_ / "resources.txt"), "new resources");
    EXPECT_EQ(test::read_file(install_ / "share/notes.txt"), "What is new.");
    EXPECT_EQ(test::read_file(install_ / "share/resources"), "new resources");
    EXPECT_EQ(output_of(shell_quoted(install_ / "launcher")), "version 0.9.0\n");
    std::size_t beside = 0;
    for (const auto& e : fs::directory_iterator(install_.parent_path())) {
        beside += e.path() != install_;
    }
    EXPECT_EQ(beside, 0u);

    auto downloads = site_.requests_to(test::launcher_package_path("launcher-0.9.0.tar.gz"));
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].header("accept"), "application/octet-stream");
    EXPECT_TRUE(downloads[0].header("user-agent"));
}

TEST_F(UpdaterTest, AcceptsTheTopLevelFormAndKeepsThePortableMarker) {
    release_->set_document(R"({"version":"0.9.0","url":")" + package_url("launcher-0.9.0.tar.gz") +
                           R"(","signature":")" + signature_ + R"("})");
    test::write_file(install_ / ".portable", "");

    auto r = install(settings());

    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value());
    EXPECT_EQ(test::read_file(install_ / "resources.txt"), "new resources");
    EXPECT_TRUE(fs::exists(install_ / ".portable"));
}

TEST_F(UpdaterTest, NoNewerReleaseDownloadsNothing) {
    for (const char* version : {"0.8.17", "0.8.16", "0.8.17-rc.2"}) {
        offer(version, package_url("launcher-0.9.0.tar.gz"), signature_);
        auto r = install(settings());
        ASSERT_TRUE(r.ok()) << version << ": " << r.error();
        EXPECT_FALSE(r.value()) << version;
    }
    // Not newer and no package for this platform: the versions decide first.
    release_->set_document(
        R"({"version":"0.8.17","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
    auto without_package = install(settings());
    ASSERT_TRUE(without_package.ok()) << without_package.error();
    EXPECT_FALSE(without_package.value());
    // No content from the endpoint: nothing newer, as the update check reads it.
    offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_);
    site_.set_fault("GET", test::api_path("/launcher/latest"), {.status = 204});
    auto r = install(settings());
    ASSERT_TRUE(r.ok()) << "204: " << r.error();
    EXPECT_FALSE(r.value()) << "204";
    EXPECT_TRUE(site_.requests_to(test::launcher_package_path("launcher-0.9.0.tar.gz")).empty());
    expect_unchanged("not newer");
}

// The update check and the updater read the same document by the same rule: what
// one announces the other installs, and what one passes over the other leaves.
TEST_F(UpdaterTest, CheckAndUpdaterAgreeOnEveryVersion) {
    struct Row {
        const char* offered; // as the document's JSON writes it
        bool newer;
        const char* stated; // what the package's version file says
    };
    const Row rows[] = {{"0.8.17.1", true, "0.8.17.1"},        {"0.9", true, "0.9"},
                        {" 0.8.18\\n", true, "0.8.18"},        {"0.8.17.0", false, "0.8.17.0"},
                        {"0.8.17-rc.2", false, "0.8.17-rc.2"}, {"v1.0.0", false, "v1.0.0"}};
    for (const Row& row : rows) {
        repack(row.stated);
        offer(row.offered, package_url("launcher-0.9.0.tar.gz"), signature_);
        UpdateInfo info = check_for_update(site_.api_base(), "0.8.17", "installer").value();
        EXPECT_EQ(info.update_available, row.newer) << row.offered;
        auto r = install(settings());
        ASSERT_TRUE(r.ok()) << row.offered << ": " << r.error();
        EXPECT_EQ(r.value(), row.newer) << row.offered;
        if (row.newer) {
            EXPECT_EQ(test::read_file(install_ / "resources.txt"), "new resources") << row.offered;
            fs::remove_all(install_);
            fs::create_directories(install_);
            fs::copy_file(VMQ_PROBE_OLD, install_ / "launcher");
            test::write_file(install_ / "resources.txt", "old resources");
        }
        expect_unchanged(row.offered);
    }
}

// A second run while one is downloading is refused; the first completes.
TEST_F(UpdaterTest, OneUpdateAtATime) {
    site_.set_fault("GET", test::launcher_package_path("launcher-0.9.0.tar.gz"), {.hold = true, .times = 1});
    auto first = std::async(std::launch::async, [&] { return install(settings()); });
    ASSERT_TRUE(site_.wait_held(1));

    auto second = install(settings());
    site_.release();

    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "An update is already being installed");
    auto done = first.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_TRUE(done.value());
    EXPECT_EQ(test::read_file(install_ / "resources.txt"), "new resources");
}

struct StepFailure {
    const char* name;
    std::function<void(UpdaterTest&, UpdaterSettings&)> arrange;
    const char* error; // a part of the answer, or the whole answer when `exact`
    bool exact = false;
};

// Every failing step answers an error text and leaves the install as it was.
TEST_F(UpdaterTest, AnyFailingStepChangesNothing) {
    const StepFailure failures[] = {
        {"flipped byte in the package",
         [](UpdaterTest& t, UpdaterSettings&) {
             std::string bytes = test::read_file(t.package_);
             bytes[bytes.size() / 3] ^= 0x20;
             t.release_->put_package("launcher-0.9.0.tar.gz", bytes);
         },
         "the package does not match its signature"},
        {"package signed by another key",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.offer("0.9.0", t.package_url("launcher-0.9.0.tar.gz"),
                     test::sign_file(t.other_key_, t.package_));
         },
         "signed with another key"},
        {"launcher configured with another key",
         [](UpdaterTest& t, UpdaterSettings& s) { s.pubkey = t.other_key_.setting; },
         "signed with another key"},
        {"tampered trusted comment",
         [](UpdaterTest& t, UpdaterSettings&) {
             std::string file = decode_base64(t.signature_).value();
             std::size_t at = file.find("\ntrusted comment: ") + 18;
             file.insert(at, "x");
             t.offer("0.9.0", t.package_url("launcher-0.9.0.tar.gz"), test::base64(file));
         },
         "the trusted comment does not match its signature"},
        {"truncated download",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.site_.set_fault("GET", test::launcher_package_path("launcher-0.9.0.tar.gz"),
                               {.truncate = static_cast<std::size_t>(fs::file_size(t.package_) / 2)});
         },
         "response body"},
        {"package not found",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.offer("0.9.0", t.package_url("missing.tar.gz"), t.signature_);
         },
         "Download request failed with status: 404 Not Found", true},
        {"package server error",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.site_.set_fault("GET", test::launcher_package_path("launcher-0.9.0.tar.gz"), {.status = 503});
         },
         "Download request failed with status: 503 Service Unavailable", true},
        {"package without the launcher",
         [](UpdaterTest& t, UpdaterSettings&) {
             fs::path tree = t.dir_.path() / "no-launcher";
             fs::create_directories(tree);
             test::write_file(tree / "resources.txt", "new resources");
             fs::path package = t.pack(tree, "no-launcher.tar.gz");
             t.release_->put_package("no-launcher.tar.gz", test::read_file(package));
             t.offer("0.9.0", t.package_url("no-launcher.tar.gz"), test::sign_file(t.key_, package));
         },
         "does not hold the launcher's executable"},
        // A validly signed older release announced as a newer one: whoever answers
        // the release document could otherwise roll every launcher back.
        {"older signed package announced as newer",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.repack("0.8.0");
             t.offer("99.0.0", t.package_url("launcher-0.9.0.tar.gz"), t.signature_);
         },
         "Update package: it is version \"0.8.0\", but the release document announces \"99.0.0\"", true},
        {"signed package that states no version",
         [](UpdaterTest& t, UpdaterSettings&) {
             fs::remove(t.tree_ / std::string(package_version_file));
             fs::path package = t.pack(t.tree_, "unversioned.tar.gz");
             t.release_->put_package("unversioned.tar.gz", test::read_file(package));
             t.offer("0.9.0", t.package_url("unversioned.tar.gz"), test::sign_file(t.key_, package));
         },
         "Update package: it holds no release-version.txt, so its version cannot be checked", true},
        {"launcher kept in a folder with the user's own files",
         [](UpdaterTest& t, UpdaterSettings&) {
             test::write_file(t.install_ / "my-notes.txt", "the user's own file");
             t.before_ = snapshot(t.install_);
         },
         "holds \"my-notes.txt\", which is not part of the launcher"},
        {"signed package with a link leaving it",
         [](UpdaterTest& t, UpdaterSettings&) {
             fs::path tree = t.dir_.path() / "hostile";
             fs::create_directories(tree);
             fs::copy_file(VMQ_PROBE_NEW, tree / "launcher");
             fs::create_symlink("../../outside", tree / "escape");
             fs::path package = t.pack(tree, "hostile.tar.gz");
             t.release_->put_package("hostile.tar.gz", test::read_file(package));
             t.offer("0.9.0", t.package_url("hostile.tar.gz"), test::sign_file(t.key_, package));
         },
         "it leads outside the package"},
        {"release document not found",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.site_.set_fault("GET", test::api_path("/launcher/latest"), {.status = 404});
         },
         "404"},
        {"release without this platform",
         [](UpdaterTest& t, UpdaterSettings&) {
             t.release_->set_document(
                 R"({"version":"0.9.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
         },
         "has no package for the platform linux-x86_64"},
        {"build without a key", [](UpdaterTest&, UpdaterSettings& s) { s.pubkey.clear(); },
         "no update public key"},
        {"key setting that does not decode", [](UpdaterTest&, UpdaterSettings& s) { s.pubkey = "not a key"; },
         "Invalid public key"},
    };
    for (const auto& f : failures) {
        site_.clear_faults();
        repack("0.9.0");
        offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_);
        UpdaterSettings s = settings();
        f.arrange(*this, s);

        auto r = install(s);

        ASSERT_FALSE(r.ok()) << f.name;
        if (f.exact) {
            EXPECT_EQ(r.error(), f.error) << f.name;
        } else {
            EXPECT_NE(r.error().find(f.error), std::string::npos) << f.name << ": " << r.error();
        }
        EXPECT_FALSE(r.error().empty()) << f.name;
        expect_unchanged(f.name);
    }
}

// The largest the package's download file grew while `work` ran, watched every
// millisecond from another thread.
template <class F> std::uintmax_t largest_download_while(const fs::path& part, F work) {
    std::atomic<bool> done{false};
    std::uintmax_t largest = 0;
    std::thread watch([&] {
        while (!done.load()) {
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(part, ec);
            if (!ec) {
                largest = std::max(largest, size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done.store(true);
    watch.join();
    return largest;
}

std::uint64_t free_space_at(const fs::path& folder) {
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(folder.c_str(), &fs), 0);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// An endless package (no length announced, the same bytes over and over) stops at
// the launcher's own cap, never written past it, and is removed.
TEST_F(UpdaterTest, EndlessPackageStopsAtTheLaunchersCapAndIsRemoved) {
    site_.set_fault("GET", test::launcher_package_path("launcher-0.9.0.tar.gz"), {.endless = true});
    const fs::path part = install_.parent_path() / "velmora.update.tar.gz.part";
    Result<bool> r = fail("not run");
    const auto start = std::chrono::steady_clock::now();
    const std::uintmax_t largest = largest_download_while(part, [&] { r = install(settings()); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The update package is longer than the 256 MiB the launcher accepts; it was stopped "
                         "there and removed");
    EXPECT_LE(largest, kUpdatePackageCap);
    expect_unchanged("endless package");
    std::printf("endless package: failed after %.2f s, at most %ju bytes on disk\n", seconds, largest);
}

// One byte more than the bound fails, whether the length is announced or not, and
// whether the bound is the cap or the document's stated size.
TEST_F(UpdaterTest, PackageOneByteLongerThanItsBoundFails) {
    const std::string bytes = test::read_file(package_);
    const std::uint64_t size = bytes.size();
    const std::string path = test::launcher_package_path("launcher-0.9.0.tar.gz");
    struct Row {
        const char* name;
        std::string stated; // "size" in the document, or empty
        std::uint64_t cap;
        bool announced; // a content-length, else an endless body
        std::string error;
    };
    const std::string stated_error = "The update package is longer than the " + told(size) +
                                     " the release document states; it was stopped there and removed";
    const std::string cap_error = "The update package is longer than the " + told(size - 1) +
                                  " the launcher accepts; it was stopped there and removed";
    const Row rows[] = {
        {"stated size, announced length", std::to_string(size), kUpdatePackageCap, true, stated_error},
        {"stated size, endless body", std::to_string(size), kUpdatePackageCap, false, stated_error},
        {"cap, announced length", "", size - 1, true, cap_error},
        {"cap, endless body", "", size - 1, false, cap_error},
    };
    for (const Row& row : rows) {
        site_.clear_faults();
        release_->put_package("launcher-0.9.0.tar.gz", row.stated.empty() ? bytes : bytes + "x");
        if (!row.announced) {
            site_.set_fault("GET", path, {.endless = true});
        }
        offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_, row.stated);
        UpdaterSettings s = settings();
        s.package_cap = row.cap;

        auto r = install(s);

        ASSERT_FALSE(r.ok()) << row.name;
        EXPECT_EQ(r.error(), row.error) << row.name;
        expect_unchanged(row.name);
    }
}

TEST_F(UpdaterTest, StatedSizeIsTheBoundBeforeTheSignatureIsChecked) {
    const std::string bytes = test::read_file(package_);
    const std::string path = test::launcher_package_path("launcher-0.9.0.tar.gz");
    const auto install_sized = [&](const std::string& size, std::uint64_t cap = kUpdatePackageCap) {
        offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_, size);
        UpdaterSettings s = settings();
        s.package_cap = cap;
        return install(s);
    };
    // Shorter than stated: the signature would fail too, but the size says why.
    auto shorter = install_sized(std::to_string(bytes.size() + 10));
    ASSERT_FALSE(shorter.ok());
    EXPECT_EQ(shorter.error(), "The update package is " + told(bytes.size()) +
                                   ", but the release document states " + told(bytes.size() + 10) +
                                   "; it was removed");
    expect_unchanged("shorter than stated");
    // A size that is not a whole number is no stated size: the cap bounds the package.
    for (const char* size : {"-1", "1.5", "\"12\"", "null"}) {
        auto r = install_sized(size, bytes.size() - 1);
        ASSERT_FALSE(r.ok()) << size;
        EXPECT_EQ(r.error(), "The update package is longer than the " + told(bytes.size() - 1) +
                                 " the launcher accepts; it was stopped there and removed")
            << size;
    }
    // More than the cap: nothing is asked for.
    site_.clear_requests();
    auto over_cap = install_sized("1073741824", std::uint64_t{1} << 29);
    ASSERT_FALSE(over_cap.ok());
    EXPECT_EQ(over_cap.error(), "The release document states an update package of 1024 MiB, more than the "
                                "512 MiB the launcher accepts; nothing was downloaded");
    EXPECT_TRUE(site_.requests_to(path).empty());
    expect_unchanged("more than the cap");
    // Exactly as stated: installed.
    auto exact = install_sized(std::to_string(bytes.size()));
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_TRUE(exact.value());
    EXPECT_EQ(test::read_file(install_ / "resources.txt"), "new resources");
}

// The free space is checked before anything is sent when the size is known (stated,
// or announced by the reply), and again as the file grows when it is not.
TEST_F(UpdaterTest, PackageLargerThanTheFreeSpaceIsRefusedFirst) {
    const std::string path = test::launcher_package_path("launcher-0.9.0.tar.gz");
    const fs::path folder = install_.parent_path();
    const std::string prefix = "Not enough free space for the update package in " + folder.string() + ": ";

    // A stated size beyond the disk: the package is never asked for.
    offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_, "4611686018427387904");
    UpdaterSettings unbounded = settings();
    unbounded.package_cap = UINT64_MAX;
    auto stated = install(unbounded);
    ASSERT_FALSE(stated.ok());
    EXPECT_TRUE(stated.error().starts_with(prefix + "it is 4398046511104 MiB, and only ")) << stated.error();
    EXPECT_TRUE(
        stated.error().ends_with(" is free (the launcher keeps 64 MiB to spare); nothing was downloaded"))
        << stated.error();
    EXPECT_TRUE(site_.requests_to(path).empty());
    expect_unchanged("stated size beyond the disk");

    // No stated size, and a floor above what is free: refused before the body, whether
    // the reply announces a length or not.
    offer("0.9.0", package_url("launcher-0.9.0.tar.gz"), signature_);
    UpdaterSettings high_floor = settings();
    high_floor.free_space_floor = free_space_at(folder) + (std::uint64_t{1} << 30);
    auto announced = install(high_floor);
    ASSERT_FALSE(announced.ok());
    EXPECT_TRUE(announced.error().starts_with(prefix)) << announced.error();
    EXPECT_TRUE(announced.error().ends_with("; nothing was downloaded")) << announced.error();
    expect_unchanged("floor above the free space");

    // An endless body on a disk whose floor is 24 MiB below what is free now: it stops
    // once the floor is reached, after about that much.
    site_.set_fault("GET", path, {.endless = true});
    UpdaterSettings floor_ahead = settings();
    floor_ahead.package_cap = (std::uint64_t{1} << 30) - 1;
    floor_ahead.free_space_floor = free_space_at(folder) - (std::uint64_t{24} << 20);
    auto grown = install(floor_ahead);
    ASSERT_FALSE(grown.ok());
    EXPECT_TRUE(grown.error().starts_with(prefix)) << grown.error();
    EXPECT_TRUE(grown.error().ends_with("; it was stopped there and removed") ||
                grown.error().ends_with("; nothing was downloaded"))
        << grown.error();
    expect_unchanged("endless body reaching the floor");
}

} // namespace
} // namespace vmq
