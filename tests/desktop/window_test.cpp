// The real launcher under a virtual display: its self-check page drives the page
// bridge from inside the window; the pages' storage survives a restart under
// another file name; a dead web process is reloaded once; the view keeps its own
// context menu to itself; a context that fails to build ends the process; sprite
// addresses are served from an installed game.

#include "common/sha256.h"
#include "launcher_run.h"
#include "records/install_record.h"
#include "rpa/rpa_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace vmq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

    // Neither the frame nor the top-level navigation reached the foreign page, nor the
    // pages' scheme under another host.
    EXPECT_EQ(r["frame"]["href"], "about:blank");
    EXPECT_EQ(r["otherHostFrame"]["href"], "about:blank");
    EXPECT_TRUE(r["navigation"]["href"].get<std::string>().starts_with("app://localhost/self-check.html"));
    EXPECT_TRUE(
        r["otherHostNavigation"]["href"].get<std::string>().starts_with("app://localhost/self-check.html"));
    EXPECT_EQ(foreign_requests.load(), 0);
    EXPECT_NE(read_file(err_path("bridge")).find("refused navigation to app://evil.example/self-check.html"),
              std::string::npos);
}

// A script that got into the pages' world cannot run more script: no inline script,
// no script from another origin, no eval; the pages' own files and style still load.
TEST_F(LauncherRun, PagesRunUnderTheirScriptPolicy) {
    httplib::Server foreign;
    std::atomic<int> foreign_requests{0};
    foreign.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++foreign_requests;
        res.set_content("window.__vmqRan = true;", "text/javascript");
    });
    const int port = foreign.bind_to_any_port("127.0.0.1");
    std::thread server([&] { foreign.listen_after_bind(); });
    const std::string foreign_url = "http://127.0.0.1:" + std::to_string(port) + "/x.js";

    const int status = run({"--self-check=mode=policy&foreign=" + foreign_url}, "policy");
    foreign.stop();
    server.join();
    ASSERT_EQ(status, 0) << read_file(err_path("policy"));
    const nlohmann::json r = report("policy", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("policy"));

    const std::string header = r["header"].is_string() ? r["header"].get<std::string>() : "";
    EXPECT_NE(header.find("script-src 'self';"), std::string::npos) << header;
    EXPECT_EQ(r["inlineScript"], "refused");
    EXPECT_EQ(r["foreignScript"], "refused");
    EXPECT_EQ(foreign_requests.load(), 0);
    EXPECT_EQ(r["eval"], (nlohmann::json{{"err", "EvalError"}}));
    EXPECT_EQ(r["newFunction"], (nlohmann::json{{"err", "EvalError"}}));
}

// The preference a user set is still there after a restart, also when the
// launcher's executable has been renamed in between.
TEST_F(LauncherRun, PageStorageSurvivesARestartUnderAnotherFileName) {
    ASSERT_EQ(run({"--self-check=mode=storage&value=/games/first"}, "first"), 0)
        << read_file(err_path("first"));
    EXPECT_EQ(report("first", "done"), (nlohmann::json{{"before", nullptr}, {"after", "/games/first"}}));

    const fs::path renamed = home_ / "renamed-launcher";
    fs::copy_file(VMQ_LAUNCHER, renamed);
    const int status = wait_exit(start({"--self-check=mode=storage&value=/games/second"}, "second", renamed));
    ASSERT_EQ(status, 0) << read_file(err_path("second"));
    EXPECT_EQ(report("second", "done"),
              (nlohmann::json{{"before", "/games/first"}, {"after", "/games/second"}}));

    // Kept in the launcher's own data folder, nowhere named after an executable.
    EXPECT_TRUE(fs::is_directory(home_ / "data/com.quenwick.launcher/webview/localstorage"));
    EXPECT_FALSE(fs::exists(home_ / "data/velmora-launcher"));
    EXPECT_FALSE(fs::exists(home_ / "data/renamed-launcher"));
}

// The WebKit web processes started by `launcher`.
std::vector<pid_t> web_processes(pid_t launcher) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0])))
            continue;
        const std::string stat = read_file(fs::path("/proc") / entry->d_name / "stat");
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string command = stat.substr(open + 1, close - open - 1);
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &parent) != 1)
            continue;
        if (parent == launcher && command.starts_with("WebKitWebProces"))
            found.push_back(std::stoi(entry->d_name));
    }
    closedir(proc);
    return found;
}

void kill_web_processes(pid_t launcher) {
    const std::vector<pid_t> pids = web_processes(launcher);
    ASSERT_FALSE(pids.empty());
    for (const pid_t pid : pids)
        kill(pid, SIGKILL);
}

TEST_F(LauncherRun, DeadWebProcessIsReloadedOncePerCrash) {
    const pid_t launcher = start({"--self-check=mode=crash"}, "crash");
    ASSERT_TRUE(wait_for_report("crash", "loaded")) << read_file(err_path("crash"));

    kill_web_processes(launcher);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (report_count("crash", "loaded") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(report_count("crash", "loaded"), 2) << read_file(err_path("crash"));

    // Dying again right after its reload, the page is not reloaded in a loop.
    kill_web_processes(launcher);
    EXPECT_TRUE(wait_for_log("crash", "the pages are not reloaded again")) << read_file(err_path("crash"));
    EXPECT_EQ(report_count("crash", "loaded"), 2) << read_file(err_path("crash"));
    const std::string log = read_file(err_path("crash"));
    EXPECT_NE(log.find("the web process ended (it crashed); reloading the pages"), std::string::npos) << log;

    kill(launcher, SIGTERM);
    wait_exit(launcher);
}

// Answers go back to the page after more than ten quiet seconds on the bridge (when
// WebKit drops and remakes its shared script context) between bursts of answers of
// many shapes, while both script engines collect garbage every few hundred
// allocations: each answer arrives as sent and the window stays up. An answer
// handed to WebKit as a script value of another context crashed here.
TEST_F(LauncherRun, AnswersAfterQuietSpellsArriveWhileGarbageIsCollectedOften) {
    env_["JSC_slowPathAllocsBetweenGCs"] = "200";
    const int status = wait_exit(start({"--self-check=mode=quiet-answers&rounds=2"}, "quiet"), 150s);
    ASSERT_EQ(status, 0) << read_file(err_path("quiet"));
    const nlohmann::json r = report("quiet", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("quiet"));
    EXPECT_EQ(r["wrong"], nlohmann::json::array()) << r;
    EXPECT_EQ(r["late"], (nlohmann::json{"same", "same"})) << r;
}

// A crash on the UI thread, after WebKit has set up its own signal handlers: the
// log names the signal and holds a backtrace, and the process still ends by it.
TEST_F(LauncherRun, ACrashIsLoggedAndEndsTheProcessByItsSignal) {
    const pid_t launcher = start({"--self-check=mode=launcher-crash"}, "crash-log");
    ASSERT_TRUE(wait_for_report("crash-log", "crashing")) << read_file(err_path("crash-log"));
    int status = 0;
    ASSERT_TRUE(wait_until([&] { return waitpid(launcher, &status, WNOHANG) == launcher; }));
    ASSERT_TRUE(WIFSIGNALED(status)) << read_file(err_path("crash-log"));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string log = read_file(err_path("crash-log"));
    EXPECT_NE(log.find("velmora-launcher: fatal signal 11 (SIGSEGV) at address 0x0 in thread '"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("velmora-launcher(+0x"), std::string::npos) << log;
    EXPECT_NE(log.find("velmora-launcher: end of backtrace"), std::string::npos) << log;
}

class WindowMenu : public LauncherRun {
  protected:
    // The visible X windows of `pid`: its main window, and a menu while one is open.
    int visible_windows(pid_t pid, const std::string& name) {
        if (run_tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}, name) != 0)
            return 0;
        const std::string ids = read_file(out_path(name));
        return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
    }
};

TEST_F(WindowMenu, RightClickOpensNoMenuInReleaseBuilds) {
    const pid_t launcher = start({"--self-check=mode=menu"}, "menu");
    ASSERT_TRUE(wait_for_report("menu", "ready")) << read_file(err_path("menu"));
    ASSERT_EQ(
        run_tool({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(launcher), "--name",
                  "Velmora Launcher", "mousemove", "--window", "%1", "400", "300", "click", "3"},
                 "click"),
        0)
        << read_file(err_path("click"));
    // The page got the right-click; whether a menu opened is up to the shell, which
    // has decided once the page's later report arrives.
    ASSERT_TRUE(wait_for_report("menu", "menu-asked", 20s));
#ifdef NDEBUG
    EXPECT_EQ(visible_windows(launcher, "windows"), 1);
#else
    EXPECT_TRUE(wait_until([&] { return visible_windows(launcher, "windows") > 1; }));
#endif
    kill(launcher, SIGTERM);
    wait_exit(launcher);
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
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fimages%2Fbig.webp"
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
    const std::string big = text(vmq::test::member_content("images/big.webp", 20000));
    EXPECT_EQ(answers[1]["status"], 200) << answers[1];
    EXPECT_EQ(answers[1]["headers"]["content-type"], "image/webp");
    EXPECT_EQ(answers[1]["bytes"], big.size());
    EXPECT_EQ(answers[1]["sha256"], vmq::sha256_hex(big));
    // A member the archive lacks and a game that is not installed: empty 404s.
    for (const int i : {2, 3}) {
        EXPECT_EQ(answers[i]["status"], 404) << answers[i];
        EXPECT_EQ(answers[i]["bytes"], 0) << answers[i];
    }
}

} // namespace
} // namespace vmq::test
