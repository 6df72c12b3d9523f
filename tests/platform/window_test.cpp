// The real launcher under a virtual display: its self-check page drives the page
// bridge from inside the window, a second start hands a link over, and a context
// that fails to build ends the process. Every run gets fresh XDG folders, so the
// user's own desktop settings are never touched.

#include "common/sha256.h"
#include "platform/linux/webview/deep_link.h"
#include "records/install_record.h"
#include "rpa/rpa_fixtures.h"
#include "support/test_files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vmq::test::read_file;

class LauncherRun : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vmq-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
    }
    void TearDown() override { fs::remove_all(home_); }

    // Starts the launcher with `args`; its output goes to <name>.out / <name>.err.
    pid_t start(const std::vector<std::string>& args, const std::string& name) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!entry.starts_with("XDG_DATA_HOME=") && !entry.starts_with("XDG_CONFIG_HOME=") &&
                !entry.starts_with("XDG_CACHE_HOME="))
                env.push_back(entry);
        }
        env.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
        env.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
        env.push_back("XDG_CACHE_HOME=" + (home_ / "cache").string());
        std::vector<std::string> argv_text{VMQ_LAUNCHER};
        argv_text.insert(argv_text.end(), args.begin(), args.end());

        std::vector<char*> argv;
        for (auto& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        const std::string out = out_path(name).string();
        const std::string err = err_path(name).string();
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&files);
        EXPECT_EQ(spawned, 0);
        return pid;
    }

    // The exit status, or -1 after killing a process that outlived `limit`.
    static int wait_exit(pid_t pid, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int run(const std::vector<std::string>& args, const std::string& name) {
        return wait_exit(start(args, name));
    }

    fs::path out_path(const std::string& name) const { return home_ / (name + ".out"); }
    fs::path err_path(const std::string& name) const { return home_ / (name + ".err"); }

    // The JSON of the report line "SELF-CHECK <stage> <json>", or null.
    nlohmann::json report(const std::string& name, const std::string& stage) const {
        std::istringstream lines(read_file(out_path(name)));
        const std::string prefix = "SELF-CHECK " + stage + " ";
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix))
                return nlohmann::json::parse(line.substr(prefix.size()));
        }
        return nullptr;
    }

    fs::path home_;
};

TEST_F(LauncherRun, BridgeAnswersRefusesAndDeliversFromInsideTheWindow) {
    // A foreign page that the window must never load, in a frame or on top.
    httplib::Server foreign;
    std::atomic<int> foreign_requests{0};
    foreign.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++foreign_requests;
        res.set_content("<script>window.webkit.messageHandlers.vmq.postMessage({cmd:'os_platform'})</script>",
                        "text/html");
    });
    const int port = foreign.bind_to_any_port("127.0.0.1");
    std::thread server([&] { foreign.listen_after_bind(); });
    const std::string foreign_url = "http://127.0.0.1:" + std::to_string(port) + "/";

    const int status = run({"--self-check=mode=bridge&foreign=" + foreign_url}, "bridge");
    foreign.stop();
    server.join();
    ASSERT_EQ(status, 0) << read_file(err_path("bridge"));
    const nlohmann::json r = report("bridge", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("bridge"));

    // Own commands answer, unknown names and ungranted operations reject with plain texts.
    EXPECT_EQ(r["platform"], (nlohmann::json{{"ok", "pc"}}));
    EXPECT_EQ(r["unknown"], (nlohmann::json{{"err", "Command x not found"}, {"type", "string"}}));
    EXPECT_EQ(r["denied"], (nlohmann::json{{"err", "Command plugin:window|set_title not allowed by ACL"},
                                           {"type", "string"}}));
    EXPECT_EQ(r["failWithNul"]["err"], std::string("a\0b", 3));
    EXPECT_EQ(r["version"], (nlohmann::json{{"ok", "0.8.17"}}));
    EXPECT_EQ(r["openerRefused"]["err"], "Not allowed to open url file:///etc/passwd");
    // The page's own script world has no handle on the native side.
    EXPECT_EQ(r["handlerVisible"], "undefined");

    // One delivery while listening, none after the stop function ran.
    ASSERT_EQ(r["events"].size(), 1u) << r["events"];
    EXPECT_EQ(r["events"][0]["event"], "self-check-event");
    EXPECT_EQ(r["events"][0]["payload"], (nlohmann::json{{"n", 1}}));
    EXPECT_TRUE(r["events"][0]["id"].is_number());

    // The pages' origin: the start page, scripts by kind, unknown paths to the start page.
    EXPECT_EQ(r["page"]["status"], 200);
    EXPECT_EQ(r["page"]["type"], "text/html");
    EXPECT_EQ(r["script"]["type"], "text/javascript");
    EXPECT_EQ(r["missing"]["type"], "text/html");
    EXPECT_EQ(r["missing"]["bytes"], r["page"]["bytes"]);
    // A sprite of a game that is not installed: the page reads the 404.
    EXPECT_EQ(r["sprite"]["status"], 404) << r["sprite"];

    // Neither the frame nor the top-level navigation reached the foreign page.
    EXPECT_EQ(r["frame"]["href"], "about:blank");
    EXPECT_TRUE(r["navigation"]["href"].get<std::string>().starts_with("app://localhost/self-check.html"));
    EXPECT_EQ(foreign_requests.load(), 0);

    // The scheme is registered for this user with the executable's path.
    const std::string entry = read_file(home_ / "data/applications/com.quenwick.launcher.desktop");
    EXPECT_NE(entry.find("Exec=" + vmq::webview::desktop_exec_argument(VMQ_LAUNCHER) + " %u\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/velmora;"), std::string::npos) << entry;
    EXPECT_NE(read_file(home_ / "config/mimeapps.list")
                  .find("x-scheme-handler/velmora=com.quenwick.launcher.desktop"),
              std::string::npos);
}

TEST_F(LauncherRun, SecondStartHandsItsLinkToTheFirstAndExits) {
    const pid_t first = start({"--self-check=mode=deep-link"}, "first");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (read_file(out_path("first")).find("SELF-CHECK listening") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << read_file(err_path("first"));
        std::this_thread::sleep_for(50ms);
    }

    // Starts that carry no single link of the scheme only bring the window forward.
    EXPECT_EQ(run({}, "plain"), 0);
    EXPECT_EQ(run({"velmora://pair", "velmora://again"}, "two"), 0);
    EXPECT_EQ(run({"https://example.com/"}, "foreign"), 0);
    EXPECT_EQ(run({"velmora://pair?code=ABCD"}, "link"), 0);
    for (const char* name : {"plain", "two", "foreign", "link"})
        EXPECT_EQ(read_file(out_path(name)), "") << name;

    ASSERT_EQ(wait_exit(first), 0) << read_file(err_path("first"));
    // Exactly one "pair-deep-link", its handler called without arguments.
    EXPECT_EQ(report("first", "done"), (nlohmann::json{{"count", 1}, {"args", {0}}}));
}

TEST_F(LauncherRun, FailingContextBuildEndsWithStatus101) {
    EXPECT_EQ(run({"--self-check-fail-context"}, "context"), 101);
    EXPECT_EQ(read_file(err_path("context")),
              "thread 'gen-ctx-create' ended abnormally: the generated application context failed during "
              "creation\n");
}

// The page fetches sprite:// addresses of a game installed from the Ren'Py
// fixtures; the handler reads its images.rpa off the UI thread and the window
// finishes each request with the handler's answer.
TEST_F(LauncherRun, SpriteAddressesServeTheInstalledGamesArchive) {
    const fs::path data = home_ / "data/com.quenwick.launcher";
    fs::create_directories(data);
    std::ofstream(data / "installed.json") << vmq::install_records_to_json(
        {{"demo", (vmq::test::rpa_fixtures() / "p5").string(), "1.0", "pc", std::nullopt}});

    const std::string query = "mode=sprite"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%252FImages%252FHero.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fimages%2Fbig.bin"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fimages%2Fabsent.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fother%2Fimages%2Fhero.png";
    ASSERT_EQ(run({"--self-check=" + query}, "sprite"), 0) << read_file(err_path("sprite"));
    const nlohmann::json r = report("sprite", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("sprite"));
    const nlohmann::json& answers = r["answers"];
    ASSERT_EQ(answers.size(), 4u) << r;

    const auto text = [](const std::vector<std::uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    };
    // A member, found by its name in any case; what a page of our origin can read.
    EXPECT_EQ(answers[0]["status"], 200) << answers[0];
    EXPECT_EQ(answers[0]["headers"]["content-type"], "image/png");
    EXPECT_EQ(answers[0]["headers"]["cache-control"], "no-store");
    EXPECT_EQ(answers[0]["text"], text(vmq::test::member_content("images/hero.png")));
    // A large member arrives whole.
    const std::string big = text(vmq::test::member_content("images/big.bin", 20000));
    EXPECT_EQ(answers[1]["status"], 200) << answers[1];
    EXPECT_EQ(answers[1]["headers"]["content-type"], "application/octet-stream");
    EXPECT_EQ(answers[1]["bytes"], big.size());
    EXPECT_EQ(answers[1]["sha256"], vmq::sha256_hex(big));
    // A member the archive lacks and a game that is not installed: empty 404s.
    for (const int i : {2, 3}) {
        EXPECT_EQ(answers[i]["status"], 404) << answers[i];
        EXPECT_EQ(answers[i]["bytes"], 0) << answers[i];
    }
}

} // namespace
