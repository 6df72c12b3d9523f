// Large and failing sprite:// answers in the real window: a 256 MiB file reaches the
// page whole, with its length announced, while the launcher's memory stays far
// below the file; a file that shrinks while it is sent, a handler that throws and
// one that never answers each end the page's load with an error, none left pending.

#include "launcher_run.h"
#include "records/install_record.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vmq::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t mib = std::uint64_t{1} << 20;

// A sparse file of `size` bytes that begins with "<start>".
void make_large(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "<start>";
    fs::resize_file(path, size);
}

// A "Key:  N kB" line of /proc/<pid>/status, in bytes; 0 when the process is gone.
std::uint64_t status_bytes(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":"))
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The web processes that the launcher `pid` started (directly or through a sandbox).
std::vector<pid_t> web_processes_of(pid_t pid) {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return out;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(std::atoi(entry->d_name));
        if (candidate <= 0)
            continue;
        std::ifstream comm("/proc/" + std::to_string(candidate) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (!name.starts_with("WebKitWebProces"))
            continue;
        for (pid_t up = parent_of(candidate), hops = 0; up > 1 && hops < 6; up = parent_of(up), ++hops) {
            if (up == pid) {
                out.push_back(candidate);
                break;
            }
        }
    }
    ::closedir(proc);
    return out;
}

TEST_F(LauncherRun, LargeAndFailingSpritesAreAnsweredInTheWindow) {
    const fs::path data = home_ / "data/com.quenwick.launcher";
    const fs::path game = home_ / "install" / "game";
    fs::create_directories(data);
    std::ofstream(data / "installed.json")
        << vmq::install_records_to_json({{"demo", (home_ / "install").string(), "1.0", "pc", std::nullopt}});
    // Sparse: they cost no disk. The shrinking one is long enough that the window
    // cannot have sent it before the test shortens it.
    make_large(game / "large.png", 256 * mib);
    std::ofstream(game / "hero.png") << "hero";
    make_large(game / "shrinks.png", 8192 * mib);

    // Each answer's head is reported ("started") and its body waits 2 s before the
    // page reads it: after the small first one the test takes the launcher's memory,
    // after the third it shortens that file.
    const std::string query = "mode=sprite&read=stream&pause=2000"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fhero.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Flarge.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fshrinks.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fself-check-throw%2Fa.png"
                              "&address=sprite%3A%2F%2Flocalhost%2Fself-check-drop%2Fa.png";
    const auto began = std::chrono::steady_clock::now();
    const pid_t launcher = start({"--self-check=" + query}, "large");
    ASSERT_TRUE(wait_for_report("large", "started", 120s)) << read_file(err_path("large"));
    // The launcher's memory before the large answers, and its high-water mark reset.
    const std::uint64_t before = status_bytes(launcher, "VmRSS");
    std::ofstream("/proc/" + std::to_string(launcher) + "/clear_refs") << "5";
    std::atomic<bool> ended{false};
    std::uint64_t launcher_peak = 0;
    std::uint64_t web_peak = 0;
    std::thread watch([&] {
        while (!ended.load()) {
            launcher_peak = std::max(launcher_peak, status_bytes(launcher, "VmHWM"));
            for (const pid_t web : web_processes_of(launcher))
                web_peak = std::max(web_peak, status_bytes(web, "VmHWM"));
            std::this_thread::sleep_for(100ms);
        }
    });
    const bool third = wait_until([&] { return report_count("large", "started") >= 3; }, 240s);
    if (third)
        fs::resize_file(game / "shrinks.png", 0);
    const int status = wait_exit(launcher, 240s);
    ended.store(true);
    watch.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(third) << read_file(out_path("large")) << read_file(err_path("large"));
    ASSERT_EQ(status, 0) << read_file(err_path("large"));
    const nlohmann::json r = report("large", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("large"));
    const nlohmann::json& answers = r["answers"];
    ASSERT_EQ(answers.size(), 5u) << r;

    EXPECT_EQ(answers[0]["bytes"], 4) << answers[0];
    // Sent whole, its length announced.
    EXPECT_EQ(answers[1]["status"], 200) << answers[1];
    EXPECT_EQ(answers[1]["headers"]["content-type"], "image/png") << answers[1];
    EXPECT_EQ(answers[1]["headers"]["content-length"], std::to_string(256 * mib)) << answers[1];
    EXPECT_EQ(answers[1]["bytes"], 256 * mib) << answers[1];
    EXPECT_EQ(answers[1]["first"].get<std::string>().substr(0, 7), "<start>") << answers[1];
    EXPECT_FALSE(answers[1].contains("error")) << answers[1];
    // Shortened while it was sent: the answer had begun, and its body fails.
    EXPECT_EQ(answers[2]["status"], 200) << answers[2];
    EXPECT_EQ(answers[2]["headers"]["content-length"], std::to_string(8192 * mib)) << answers[2];
    EXPECT_TRUE(answers[2].contains("error")) << answers[2];
    EXPECT_LT(answers[2]["bytes"].get<std::uint64_t>(), 8192 * mib) << answers[2];
    // A handler that throws and one that lets its responder go: the load fails.
    for (const int i : {3, 4}) {
        EXPECT_TRUE(answers[i].contains("error")) << answers[i];
        EXPECT_FALSE(answers[i].contains("status")) << answers[i];
    }
    // Sending 256 MiB takes the launcher a small buffer and the send window's
    // queue, not the file (measured: 18 MiB).
    EXPECT_LT(launcher_peak, before + 40 * mib);
    std::printf(
        "window: %.1f s; launcher %.0f MiB before the large answers, peak %.0f MiB; web process peak %.0f "
        "MiB\n",
        seconds, static_cast<double>(before) / mib, static_cast<double>(launcher_peak) / mib,
        static_cast<double>(web_peak) / mib);
}

// The launcher's resident memory and its high-water mark, watched every 100 ms
// from the moment the watch starts (the mark is reset then).
class MemoryWatch {
  public:
    explicit MemoryWatch(pid_t pid) : pid_(pid), before_(status_bytes(pid, "VmRSS")) {
        std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
        thread_ = std::thread([this] {
            while (!ended_.load()) {
                peak_ = std::max(peak_.load(), status_bytes(pid_, "VmHWM"));
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~MemoryWatch() { stop(); }
    void stop() {
        ended_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    std::uint64_t before() const { return before_; }
    std::uint64_t rise() const { return peak_.load() > before_ ? peak_.load() - before_ : 0; }

  private:
    pid_t pid_;
    std::uint64_t before_;
    std::atomic<std::uint64_t> peak_{0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// Five hundred 4 MiB sprites and one of 1 GiB asked for at once, every body left
// unread for five seconds: the launcher holds only what its send window lets
// WebKit queue, whatever the number of answers, their sizes or how slowly the page
// reads them.
TEST_F(LauncherRun, ManySpritesAtOnceKeepTheLaunchersMemoryWithinItsBudget) {
    const fs::path data = home_ / "data/com.quenwick.launcher";
    const fs::path game = home_ / "install" / "game";
    fs::create_directories(data);
    std::ofstream(data / "installed.json")
        << vmq::install_records_to_json({{"demo", (home_ / "install").string(), "1.0", "pc", std::nullopt}});
    make_large(game / "huge.png", 1024 * mib);
    std::string query = "mode=sprite-load&pause=5000&limit=" + std::to_string(256 * mib) +
                        "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fhuge.png";
    for (int i = 0; i < 500; ++i) {
        make_large(game / ("s" + std::to_string(i) + ".png"), 4 * mib);
        query += "&address=sprite%3A%2F%2Flocalhost%2Fdemo%2Fs" + std::to_string(i) + ".png";
    }
    const auto began = std::chrono::steady_clock::now();
    const pid_t launcher = start({"--self-check=" + query}, "many");
    // The page is up a second before its requests: the watch starts from there.
    ASSERT_TRUE(wait_for_report("many", "ready", 120s)) << read_file(err_path("many"));
    MemoryWatch memory(launcher);
    const int status = wait_exit(launcher, 400s);
    memory.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(status, 0) << read_file(err_path("many"));
    const nlohmann::json r = report("many", "done");
    ASSERT_TRUE(r.is_object()) << read_file(out_path("many"));
    const nlohmann::json& answers = r["answers"];
    ASSERT_EQ(answers.size(), 501u);
    EXPECT_EQ(answers[0]["status"], 200) << answers[0];
    EXPECT_GE(answers[0]["bytes"].get<std::uint64_t>(), 256 * mib) << answers[0];
    int whole = 0;
    for (std::size_t i = 1; i < answers.size(); ++i)
        whole += answers[i]["whole"] == true && answers[i]["bytes"] == 4 * mib ? 1 : 0;
    EXPECT_EQ(whole, 500);
    // Measured: 58 MiB (the send window's queue, and WebKit's own state for 501
    // answers); some 660 MiB when WebKit is let read as fast as it likes.
    EXPECT_LT(memory.rise(), 80 * mib);
    std::printf("window: %.1f s for 500 x 4 MiB and 256 MiB of 1 GiB; launcher %.0f MiB before, rose by %.0f "
                "MiB\n",
                seconds, static_cast<double>(memory.before()) / mib,
                static_cast<double>(memory.rise()) / mib);
}

} // namespace
} // namespace vmq::test
