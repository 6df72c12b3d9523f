// The install commands as the pages reach them: through the headless runner (a
// separate process, as beside the window) against the fake site on loopback.

#include "commands/install_commands.h"
#include "commands/install_defaults.h"
#include "commands/launch.h"
#include "core/app.h"
#include "core/app_state.h"
#include "core/game_guard.h"
#include "core/game_slug.h"
#include "engine/install_records.h"
#include "engine/markers.h"
#include "fake_site/game_files.h"
#include "fake_site/site_routes.h"
#include "saves/backup_store.h"
#include "saves/backups.h"
#include "saves/save_settings.h"
#include "support/fixture_tools.h"
#include "support/recording_events.h"
#include "support/test_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::FixtureFile;
using test::FixtureGame;
using test::read_file;
using test::write_file;

const std::string runner_binary = std::string(VMQ_BINARY_DIR) + "/tools/vmq-run/vmq-run";
constexpr char kSlug[] = "moonlit-letters";

// One buffered line reader over a pipe, giving up after a minute of silence.
class LineReader {
  public:
    // `fd` is read at each call; it may be set after this reader is made.
    explicit LineReader(const int& fd) : fd_(fd) {}
    std::optional<std::string> next() {
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, 60000) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    const int& fd_;
    std::string buffer_;
};

// vmq-run reading its script from a pipe, so a test can wait for an event of
// one command before it sends the next.
class Runner {
  public:
    explicit Runner(const std::vector<std::string>& arguments) {
        int in[2], out[2], err[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC) | ::pipe2(out, O_CLOEXEC) | ::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> args{runner_binary};
        args.insert(args.end(), arguments.begin(), arguments.end());
        args.push_back("--script");
        args.push_back("-");
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, runner_binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Runner() {
        if (in_ >= 0)
            ::close(in_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads events until one contains `needle`; false when the runner ended first.
    bool wait_event(const std::string& needle) {
        while (std::optional<std::string> line = errors_.next()) {
            events_.push_back(*line);
            if (line->find(needle) != std::string::npos)
                return true;
        }
        return false;
    }
    // Ends the script and collects the answer lines and the rest of the events.
    std::vector<std::string> finish() {
        ::close(in_);
        in_ = -1;
        std::vector<std::string> answers;
        while (std::optional<std::string> line = answers_.next())
            answers.push_back(*line);
        while (std::optional<std::string> line = errors_.next())
            events_.push_back(*line);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return answers;
    }
    const std::vector<std::string>& events() const { return events_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    LineReader answers_{out_};
    LineReader errors_{err_};
    std::vector<std::string> events_;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string install_line(const fs::path& folder, bool async = false) {
    return std::string(
               R"({"cmd":"install_game","args":{"slug":"moonlit-letters","platform":"pc","installDir":)") +
           quoted(folder.string()) + "}" + (async ? R"(,"async":true})" : "}");
}

std::string discard_line(const std::string& folder) {
    return R"({"cmd":"discard_partial","args":{"installDir":)" + quoted(folder) + "}}";
}

const char cancel_line[] = R"({"cmd":"cancel_install","args":{"slug":"moonlit-letters","platform":"pc"}})";

std::string err(std::string_view text) {
    return R"({"err":)" + quoted(std::string(text)) + "}";
}

std::string not_full_path(const std::string& folder) {
    return "The folder " + folder + " is not given by its full path, so the launcher does not use it.";
}

// Positions of the events that contain `needle`, in the order they came.
std::vector<std::size_t> events_with(const std::vector<std::string>& events, const std::string& needle) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].find(needle) != std::string::npos)
            at.push_back(i);
    return at;
}

class InstallCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(dir_ / "data");
        app_.data_dir = dir_ / "data";
        folder_ = dir_ / "Games" / kSlug;
        store_->publish(version("1.0"));
    }
    void TearDown() override { site_.release(); }

    static FixtureGame version(const std::string& number) {
        FixtureGame game;
        game.version = number;
        game.files = {{"game/script.rpy", "label start:\n    \"" + number + "\"\n", {}, {}},
                      {"game/images.rpa", test::random_bytes(200000, 7), {}, {}}};
        return game;
    }

    Runner start(const std::string& token = test::kValidToken) {
        return Runner({"--data-dir", app_.data_dir.string(), "--site", site_.origin(), "--token", token});
    }
    std::vector<std::string> run(const std::vector<std::string>& lines,
                                 const std::string& token = test::kValidToken) {
        Runner runner = start(token);
        for (const std::string& line : lines)
            runner.send(line);
        return runner.finish();
    }

    fs::path records() const { return installed_records_path(app_).value(); }
    fs::path save_store() const { return backup_key_dir(app_, kSlug, "pc").value(); }
    std::size_t requests_to(const std::string& endpoint) const {
        return site_.requests_to(test::api_path(endpoint)).size();
    }

    // Version 1.0 installed through the runner, with a save folder of `files` files
    // of `size` bytes each and automatic backups on.
    void install_with_saves(int files, std::size_t size) {
        ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
        for (int i = 0; i < files; ++i)
            write_file(dir_ / "saves" / ("slot-" + std::to_string(i) + ".save"),
                       test::random_bytes(size, static_cast<unsigned>(i)));
        ASSERT_TRUE(set_save_roots(save_store(), {(dir_ / "saves").string()}).ok());
        store_->publish(version("2.0"));
        site_.clear_requests();
    }

    test::FakeSite site_;
    std::shared_ptr<test::GameStore> store_ = test::add_game_routes(site_);
    std::shared_ptr<test::SiteStore> site_data_ = test::add_site_routes(site_);
    App app_;
    AppState state_;
    vmq::test::TempDir temp_{"vmq-install-commands"};
    fs::path dir_ = temp_.path();
    fs::path folder_;
};

TEST_F(InstallCommands, OfflineRelativeAndLoggedOutChangeNothing) {
    // A refused session puts the launcher offline.
    EXPECT_EQ(run({R"({"cmd":"load_library_session","args":{"platform":"pc"}})", install_line(folder_)},
                  test::kRevokedToken)
                  .at(1),
              err(offline_install_text));
    EXPECT_EQ(
        run({install_line("Games/moonlit-letters"), install_line("")}),
        (std::vector<std::string>{err(not_full_path("Games/moonlit-letters")), err(not_full_path(""))}));
    EXPECT_EQ(requests_to("/manifest"), 0u);
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_FALSE(fs::exists(records()));
}

std::string install_slug_line(const std::string& slug, const fs::path& folder) {
    return R"({"cmd":"install_game","args":{"slug":)" + quoted(slug) + R"(,"platform":"pc","installDir":)" +
           quoted(folder.string()) + "}}";
}

// Any slug of the site installs once it can name a folder; one that could not is
// refused before the site is asked, and nothing is written.
TEST_F(InstallCommands, SlugsThatCanNameAFolderInstall) {
    FixtureGame quiet = version("1.0");
    quiet.slug = "Quiet_Harbor";
    store_->publish(quiet);
    struct Row {
        std::string slug;
        std::string answer;
    };
    const std::string unsafe = err(unsafe_folder_slug_text);
    const Row rows[] = {
        {"Quiet_Harbor", R"({"ok":"1.0"})"},
        {"", unsafe},
        {".", unsafe},
        {"..", unsafe},
        {"a/b", unsafe},
        {"a\\b", unsafe},
        {std::string(256, 'x'), unsafe},
    };
    std::vector<std::string> lines, answers;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        lines.push_back(install_slug_line(rows[i].slug, dir_ / "Games" / ("slot-" + std::to_string(i))));
        answers.push_back(rows[i].answer);
    }
    EXPECT_EQ(run(lines), answers);
    EXPECT_EQ(requests_to("/manifest"), 1u);
    for (std::size_t i = 1; i < std::size(rows); ++i)
        EXPECT_FALSE(fs::exists(dir_ / "Games" / ("slot-" + std::to_string(i)))) << rows[i].slug;
    const std::vector<InstallRecord> recorded = read_install_records(records());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].slug, "Quiet_Harbor");
}

// Offline is told before anything about the slug or the folder is.
TEST_F(InstallCommands, OfflineIsToldFirst) {
    const std::vector<std::string> answers =
        run({R"({"cmd":"load_library_session","args":{"platform":"pc"}})", install_line("Games/x"),
             install_slug_line("..", folder_)},
            test::kRevokedToken);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1], err(offline_install_text));
    EXPECT_EQ(answers[2], err(offline_install_text));
    EXPECT_EQ(requests_to("/manifest"), 0u);
}

// The folder the pages show is the folder used: ".." parts cannot lead the install
// elsewhere, and a NUL cannot cut the name short.
TEST_F(InstallCommands, FolderThatClimbsOutOrIsCutIsRefused) {
    const std::string climbing = (folder_ / ".." / ".." / "outside" / "pc").string();
    const std::string cut = R"({"cmd":"install_game","args":{"slug":"moonlit-letters","platform":"pc",)"
                            R"("installDir":")" +
                            (dir_ / "outside").string() + R"(\u0000/pc"}})";
    EXPECT_EQ(
        run({install_line(climbing), cut}),
        (std::vector<std::string>{
            err("The folder " + climbing +
                R"( is given with "." or ".." parts, so the launcher does not use it.)"),
            err("invalid args `installDir` for command `install_game`: the text holds the control character "
                "U+0000, which this argument may not hold")}));
    EXPECT_EQ(requests_to("/manifest"), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "outside"));
    EXPECT_FALSE(fs::exists(records()));
}

TEST_F(InstallCommands, InstallRecordsTheFolderAsGivenAndAnUpdateDropsTheChosenExecutable) {
    // Given with a trailing "/": recorded exactly so.
    const std::string given = folder_.string() + "/";
    ASSERT_EQ(run({install_line(given)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
    ASSERT_TRUE(set_record_launch_exe(state_, records(), kSlug, "pc", "game/start.sh").ok());

    store_->publish(version("2.0"));
    ASSERT_EQ(run({install_line(given)}), std::vector<std::string>{R"({"ok":"2.0"})"});
    const std::vector<InstallRecord> now = read_install_records(records());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].install_path, given);
    EXPECT_EQ(now[0].version, "2.0");
    EXPECT_EQ(now[0].launch_exe, std::nullopt);
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("2.0").files[0].bytes);
}

// While an install waits on the site: a second install of the game is refused by
// the guard; a discard of its folder waits for its end (it completes here, so nothing
// goes), and one of a folder above it is refused.
TEST_F(InstallCommands, RunningInstallRefusesASecondInstallAndADiscard) {
    site_.set_fault("GET", test::api_path("/manifest"), {.hold = true, .times = 1});
    Runner runner = start();
    runner.send(install_line(folder_, true));
    ASSERT_TRUE(site_.wait_held(1));
    runner.send(install_line(dir_ / "Elsewhere"));
    runner.send(discard_line(folder_.string()));
    runner.send(discard_line((dir_ / "Games").string()));
    // The runner reads a line only after the synchronous lines before it answered:
    // a held request of this one shows that they have.
    site_.set_fault("GET", test::api_path("/me"), {.hold = true, .times = 1});
    runner.send(R"({"cmd":"get_me","args":{},"async":true})");
    ASSERT_TRUE(site_.wait_held(2));
    site_.release();
    std::vector<std::string> answers = runner.finish();
    ASSERT_EQ(answers.size(), 5u);
    answers.pop_back();
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":"1.0"})", err(game_busy_text), R"({"ok":null})",
                                                 err(discard_while_installing_text)}));
    EXPECT_TRUE(fs::exists(folder_ / "game/script.rpy"));
    EXPECT_FALSE(fs::exists(dir_ / "Elsewhere"));
    EXPECT_EQ(read_install_records(records()).size(), 1u);
}

// Pages loaded after the web process died take over the install that the dead
// pages awaited: the start-up answer names it, and an install into the same folder
// is sent the install's progress so far and answers its end. Before the crash, or
// into another folder, a second install is refused by the guard.
TEST_F(InstallCommands, PagesLoadedAfterACrashTakeTheRunningInstallOver) {
    testing::RecordingEventSink events;
    app_.site_origin = site_.origin();
    app_.events = &events;
    {
        std::lock_guard lock(state_.token.mutex);
        state_.token.value = test::kValidToken;
    }
    const auto install_into = [&](const fs::path& folder) {
        return std::async(std::launch::async, [this, folder] {
            return install_game(app_, state_, kSlug, "pc", folder.string());
        });
    };
    site_.set_fault("GET", test::api_path("/manifest"), {.hold = true, .times = 1});
    std::future<Result<std::string>> started = install_into(folder_);
    ASSERT_TRUE(site_.wait_held(1));

    EXPECT_EQ(install_into(folder_).get().error(), game_busy_text);
    EXPECT_TRUE(install_defaults(state_).running_installs.empty());

    mark_install_pages_gone(state_);
    EXPECT_EQ(install_defaults(state_).running_installs,
              (std::vector<InstallInProgress>{{kSlug, "pc", folder_.string()}}));
    EXPECT_EQ(install_into(dir_ / "Elsewhere").get().error(), game_busy_text);
    const std::vector<testing::RecordedEvent> before = events.events();
    ASSERT_FALSE(before.empty());
    // Gone offline meanwhile: taking over starts nothing new.
    state_.offline.store(true);
    std::future<Result<std::string>> taken = install_into(folder_);
    ASSERT_TRUE(events.wait_for(before.size() + 1));
    // Its last event, sent again for the pages that took it over.
    EXPECT_EQ(events.events().at(before.size()), before.back());
    EXPECT_TRUE(install_defaults(state_).running_installs.empty());
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    site_.release();
    const Result<std::string> first = started.get();
    const Result<std::string> second = taken.get();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(second.value(), "1.0");
    EXPECT_EQ(read_install_records(records()).size(), 1u);
    // The game is free again by the time the pages that took it over hear the end.
    EXPECT_TRUE(state_.busy_games->value.empty());
}

// The backup cannot be cut short: it finishes, "preparing" follows, and the install
// ends as cancelled before it asks the site for anything.
TEST_F(InstallCommands, CancelDuringTheBackupFinishesItAndDownloadsNothing) {
    install_with_saves(24, 1 << 20);
    Runner runner = start();
    runner.send(install_line(folder_, true));
    ASSERT_TRUE(runner.wait_event("\"backing-up\""));
    runner.send(cancel_line);
    EXPECT_EQ(runner.finish(), (std::vector<std::string>{err("cancelled"), R"({"ok":null})"}));

    const std::vector<std::size_t> backing = events_with(runner.events(), "\"backing-up\"");
    const std::vector<std::size_t> preparing = events_with(runner.events(), "\"preparing\"");
    ASSERT_EQ(backing.size(), 1u);
    ASSERT_EQ(preparing.size(), 1u);
    EXPECT_LT(backing[0], preparing[0]);
    EXPECT_EQ(site_.requests().size(), 0u);
    Result<std::vector<Backup>> backups = list_backups(save_store());
    ASSERT_TRUE(backups.ok()) << backups.error();
    ASSERT_EQ(backups->size(), 1u);
    EXPECT_EQ(backups->at(0).kind, "automatic");
    EXPECT_EQ(backups->at(0).bytes, 24u << 20);
    EXPECT_EQ(read_install_records(records()).at(0).version, "1.0");
    // Cancelling when nothing installs answers null too.
    EXPECT_EQ(run({cancel_line}), std::vector<std::string>{R"({"ok":null})"});
}

TEST_F(InstallCommands, FailedBackupLeavesRecordsAndFilesAlone) {
    install_with_saves(2, 1000);
    const std::string records_before = read_file(records());
    fs::remove_all(dir_ / "saves");
    Runner runner = start();
    runner.send(install_line(folder_));
    const std::vector<std::string> answers = runner.finish();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].starts_with(R"({"err":"Save backup failed; update was not started: )"))
        << answers[0];
    EXPECT_EQ(events_with(runner.events(), "\"preparing\"").size(), 1u);
    EXPECT_EQ(site_.requests().size(), 0u);
    EXPECT_EQ(read_file(records()), records_before);
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
    EXPECT_TRUE(list_backups(save_store())->empty());
}

// Discarding goes by the launcher's record of what it wrote into the folder: a
// folder without one loses nothing, whatever lies in it.
TEST_F(InstallCommands, DiscardTakesNothingTheLauncherDidNotWrite) {
    const fs::path games = dir_ / "Games";
    // A finished install whose marker was damaged later: the records still name it.
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    write_file(folder_ / kGameMarker, "{damaged");
    // A folder that completed an install once (the pages forgot it).
    const fs::path finished = games / "finished";
    fs::create_directories(finished);
    ASSERT_TRUE(write_game_marker(finished, "other", "1", "pc", {}).ok());
    // A home-like folder: a browser's unfinished download, a note, and a finished
    // install nobody recorded.
    const fs::path home = dir_ / "home";
    write_file(home / "Downloads" / "movie.mkv.part", "theirs");
    write_file(home / "notes.txt", "keep me");
    write_file(home / "Games" / "game" / "script.rpy", "label start:");
    ASSERT_TRUE(write_game_marker(home / "Games", "other", "1", "pc", {}).ok());
    // Half a download, as another program or an older launcher left it.
    const fs::path foreign_part = dir_ / "foreign";
    write_file(foreign_part / "game" / "images.rpa.part", "half");

    struct Row {
        std::string folder;
        std::string answer;
    };
    const Row rows[] = {
        {(games / "missing").string(), R"({"ok":null})"},
        {"Games/partial", err(not_full_path("Games/partial"))},
        {(games / "x" / ".." / "finished").string(),
         err("The folder " + (games / "x" / ".." / "finished").string() +
             R"( is given with "." or ".." parts, so the launcher does not use it.)")},
        {folder_.string(), R"({"ok":null})"},
        {games.string(), R"({"ok":null})"},
        {finished.string(), R"({"ok":null})"},
        {home.string(), R"({"ok":null})"},
        {foreign_part.string(), R"({"ok":null})"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(run({discard_line(row.folder)}), std::vector<std::string>{row.answer}) << row.folder;
    EXPECT_FALSE(fs::exists(games / "missing"));
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
    EXPECT_TRUE(fs::exists(finished / kGameMarker));
    EXPECT_EQ(read_file(home / "Downloads" / "movie.mkv.part"), "theirs");
    EXPECT_EQ(read_file(home / "notes.txt"), "keep me");
    EXPECT_EQ(read_file(home / "Games" / "game" / "script.rpy"), "label start:");
    EXPECT_EQ(read_file(foreign_part / "game" / "images.rpa.part"), "half");
}

// An install that fails before it writes anything leaves no folder and no record,
// so naming a folder of documents in it arms nothing.
TEST_F(InstallCommands, FailedInstallLeavesNothingToDiscard) {
    const fs::path documents = dir_ / "Documents";
    write_file(documents / "letter.txt", "keep me");
    site_.set_fault("GET", test::api_path("/manifest"), {.status = 404});
    const std::vector<std::string> answers =
        run({install_line(documents), discard_line(documents.string()), install_line(folder_)});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].starts_with(R"({"err":"HTTP status client error)")) << answers[0];
    EXPECT_EQ(answers[1], R"({"ok":null})");
    EXPECT_EQ(read_file(documents / "letter.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir_ / "Games"));
}

// A first install killed with files in place, one in a new folder and one in a
// folder of the user's: a new process discards all it wrote, with the folders it
// made, and nothing else.
TEST_F(InstallCommands, KilledFirstInstallIsDiscardedByTheNextProcess) {
    const fs::path users = dir_ / "Mine";
    write_file(users / "notes.txt", "keep me");
    for (const fs::path& folder : {folder_, users}) {
        site_.set_fault("POST", test::api_path("/bundle"), {.status = 500});
        site_.set_fault("GET", "/files/moonlit-letters/pc/game/images.rpa",
                        {.hold = true, .hold_after = 1000});
        {
            Runner runner = start();
            runner.send(install_line(folder, true));
            ASSERT_TRUE(site_.wait_held(1));
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const fs::path part =
                staging_folder_path(folder) / StagingFolder::download_name("game/images.rpa");
            const auto part_size = [&] {
                std::error_code missing;
                const std::uintmax_t size = fs::file_size(part, missing);
                return missing ? 0 : size;
            };
            while (part_size() < 1000 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(fs::file_size(part), 1000u);
        } // killed here
        site_.release();
        site_.clear_faults();
        ASSERT_TRUE(fs::exists(folder / kDeliveredRecord));

        EXPECT_EQ(run({discard_line(folder.string())}), std::vector<std::string>{R"({"ok":null})"});
        EXPECT_FALSE(fs::exists(folder / "game"));
        EXPECT_FALSE(fs::exists(folder / kDeliveredRecord));
    }
    EXPECT_FALSE(fs::exists(dir_ / "Games")) << "the folders the install made go too";
    EXPECT_EQ(read_file(users / "notes.txt"), "keep me");
    EXPECT_EQ(std::distance(fs::directory_iterator(users), fs::directory_iterator()), 1);
}

// A discard asked for while the first install runs (the pages' Cancel) is carried
// out by the install once it has ended, whether or not the pages that asked are
// still there to ask again.
TEST_F(InstallCommands, DiscardAskedWhileTheInstallRunsFollowsItsEnd) {
    site_.set_fault("POST", test::api_path("/bundle"), {.status = 500});
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/images.rpa", {.hold = true, .hold_after = 1000});
    Runner runner = start();
    runner.send(install_line(folder_, true));
    ASSERT_TRUE(site_.wait_held(1));
    ASSERT_TRUE(fs::exists(folder_ / kDeliveredRecord));
    runner.send(discard_line(folder_.string()));
    runner.send(cancel_line);
    // The cancel ends the transfer that the site holds.
    std::vector<std::string> answers = runner.finish();
    site_.release();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_TRUE(answers[0].find("cancelled") != std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], R"({"ok":null})");
    EXPECT_FALSE(fs::exists(dir_ / "Games")) << "the partial install outlived its discard";
}

// A first install that failed midway in this process is discarded the same way.
TEST_F(InstallCommands, FailedFirstInstallIsDiscarded) {
    site_.set_fault("POST", test::api_path("/bundle"), {.status = 500});
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/images.rpa", {.truncate = 5000});
    const std::vector<std::string> answers = run({install_line(folder_), discard_line(folder_.string())});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].starts_with(R"({"err":)")) << answers[0];
    EXPECT_EQ(answers[1], R"({"ok":null})");
    EXPECT_FALSE(fs::exists(dir_ / "Games"));
}

const char launch_line[] = R"({"cmd":"launch_game","args":{"slug":"moonlit-letters","platform":"pc"}})";

// An update that stops half way leaves files of both versions: the game is not
// started until a later run completes the update. What the test game lacks is a
// launcher, so a launch that gets past the check answers `no_launcher_text`.
TEST_F(InstallCommands, UnfinishedUpdateKeepsTheGameFromStartingUntilItCompletes) {
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    FixtureGame v2 = version("2.0");
    v2.files.push_back({"game/new.rpa", test::random_bytes(1000, 8), {}, {}});
    store_->publish(v2);
    // Refused once the other file of the batch is in place.
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/new.rpa",
                    {.status = 503, .delay = std::chrono::milliseconds(500)});
    const std::vector<std::string> answers = run({install_line(folder_), launch_line});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[0].find("503"), std::string::npos) << answers[0];
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), v2.files[0].bytes);
    EXPECT_EQ(answers[1], err("The update to v2.0 did not finish. Resume it, or verify and repair the game, "
                              "before playing."));

    site_.clear_faults();
    EXPECT_EQ(run({install_line(folder_), launch_line}),
              (std::vector<std::string>{R"({"ok":"2.0"})", err(no_launcher_text)}));
}

// A run that fails before it changes a file, or a repair of the installed
// version, leaves nothing of two versions behind: the game still starts.
TEST_F(InstallCommands, FailureThatMixesNoVersionsKeepsTheGamePlayable) {
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    const struct {
        const char* name;
        std::optional<std::string> published;
        std::string fault_path;
    } cases[] = {
        {"manifest refused", "2.0", test::api_path("/manifest")},
        {"repair refused", std::nullopt, "/files/moonlit-letters/pc/game/images.rpa"},
    };
    for (const auto& c : cases) {
        if (c.published)
            store_->publish(version(*c.published));
        else
            fs::remove(folder_ / "game/images.rpa");
        site_.set_fault("GET", c.fault_path, {.status = 503});
        const std::vector<std::string> answers = run({install_line(folder_), launch_line});
        ASSERT_EQ(answers.size(), 2u) << c.name;
        EXPECT_NE(answers[0].find("503"), std::string::npos) << c.name << ": " << answers[0];
        EXPECT_EQ(answers[1], err(no_launcher_text)) << c.name;
        site_.clear_faults();
        store_->publish(version("1.0"));
    }
}

const char verify_line[] = R"({"cmd":"verify_game","args":{"slug":"moonlit-letters","platform":"pc"}})";
const char whole_report[] = R"({"ok":{"missing":0,"mismatched":0}})";

std::string scan_line(const fs::path& root) {
    return R"({"cmd":"scan_installs","args":{"root":)" + quoted(root.string()) + "}}";
}

std::string retag_line(const std::string& version) {
    return R"({"cmd":"retag_version","args":{"slug":"moonlit-letters","platform":"pc","version":)" +
           quoted(version) + "}}";
}

std::string locate_line(const fs::path& folder) {
    return R"({"cmd":"locate_existing","args":{"slug":"moonlit-letters","platform":"pc","folder":)" +
           quoted(folder.string()) + "}}";
}

// Version 2.0: the script changed, the images kept, one file added.
FixtureGame with_added_file(FixtureGame game) {
    game.files.push_back({"game/new.rpa", test::random_bytes(1000, 8), {}, {}});
    return game;
}

// What the member's launcher answers to Play with nothing else run before: offline
// (nothing listens at the site's address) and with the site refusing every call.
std::vector<std::string> play_offline_and_refused(test::FakeSite& site, const App& app) {
    std::vector<std::string> answers;
    {
        Runner offline({"--data-dir", app.data_dir.string(), "--site", "http://127.0.0.1:9", "--token",
                        test::kValidToken});
        offline.send(launch_line);
        answers.push_back(offline.finish().at(0));
    }
    site.set_fault("GET", "/*", {.status = 403});
    site.set_fault("POST", "/*", {.status = 403});
    Runner refused(
        {"--data-dir", app.data_dir.string(), "--site", site.origin(), "--token", test::kValidToken});
    refused.send(R"({"cmd":"load_library_session","args":{"platform":"pc"}})");
    refused.send(launch_line);
    answers.push_back(refused.finish().at(1));
    site.clear_faults();
    return answers;
}

// An update that fails or is paused before it changes a file leaves the game as it
// was: no mark, and Play works offline and with the site refusing the member.
TEST_F(InstallCommands, UpdateThatChangedNoFileLeavesTheGamePlayable) {
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    store_->publish(with_added_file(version("2.0")));
    const struct {
        const char* name;
        std::string method, path;
        test::Fault fault;
    } cases[] = {
        {"signing refused 500", "POST", test::api_path("/sign"), {.status = 500}},
        {"signing refused 503", "POST", test::api_path("/sign"), {.status = 503}},
        {"signing refused 403", "POST", test::api_path("/sign"), {.status = 403}},
        {"every download fails", "GET", "/files/*", {.status = 503}},
    };
    const std::vector<std::string> playable{err(no_launcher_text), err(no_launcher_text)};
    for (const auto& c : cases) {
        site_.set_fault(c.method, c.path, c.fault);
        const std::vector<std::string> answers = run({install_line(folder_), launch_line});
        ASSERT_EQ(answers.size(), 2u) << c.name;
        EXPECT_TRUE(answers[0].starts_with(R"({"err":)")) << c.name << ": " << answers[0];
        EXPECT_EQ(answers[1], err(no_launcher_text)) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / kUpdatingRecord)) << c.name;
        site_.clear_faults();
        EXPECT_EQ(play_offline_and_refused(site_, app_), playable) << c.name;
    }

    // Paused while every download waits for data.
    site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 10});
    {
        Runner runner = start();
        runner.send(install_line(folder_, true));
        ASSERT_TRUE(site_.wait_held(1));
        runner.send(cancel_line);
        const std::vector<std::string> answers = runner.finish();
        EXPECT_NE(std::find(answers.begin(), answers.end(), err("cancelled")), answers.end());
    }
    site_.release();
    site_.clear_faults();
    EXPECT_FALSE(fs::exists(folder_ / kUpdatingRecord));
    EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
    EXPECT_EQ(play_offline_and_refused(site_, app_), playable);
}

// An update that changes files under the same version text, or of a folder whose
// game marker is gone, and stops between its renames leaves files of two uploads:
// Play is refused until a run completes it.
TEST_F(InstallCommands, UpdateStoppedBetweenRenamesIsRefusedWhateverTheVersionTexts) {
    const struct {
        const char* name;
        std::string version;
        bool drop_game_marker;
    } cases[] = {
        {"a new upload under the same version", "1.0", false},
        {"a folder whose game marker is gone", "2.0", true},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_ / "Games");
        store_->publish(version("1.0"));
        ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"}) << c.name;
        if (c.drop_game_marker)
            fs::remove(folder_ / kGameMarker);
        FixtureGame next = with_added_file(version(c.version));
        next.files[0].bytes = "label start:\n    \"uploaded again\"\n";
        store_->publish(next);
        // The script is in place when the added file is refused.
        site_.set_fault("GET", "/files/moonlit-letters/pc/game/new.rpa",
                        {.status = 503, .delay = std::chrono::milliseconds(500)});
        const std::vector<std::string> answers = run({install_line(folder_), launch_line});
        ASSERT_EQ(answers.size(), 2u) << c.name;
        EXPECT_NE(answers[0].find("503"), std::string::npos) << c.name << ": " << answers[0];
        ASSERT_EQ(read_file(folder_ / "game/script.rpy"), next.files[0].bytes) << c.name;
        EXPECT_EQ(answers[1], err(unfinished_update_text(c.version))) << c.name;
        site_.clear_faults();
        EXPECT_EQ(play_offline_and_refused(site_, app_),
                  (std::vector<std::string>{err(unfinished_update_text(c.version)),
                                            err(unfinished_update_text(c.version))}))
            << c.name;
        EXPECT_EQ(run({install_line(folder_), launch_line}),
                  (std::vector<std::string>{R"({"ok":")" + c.version + R"("})", err(no_launcher_text)}))
            << c.name;
        EXPECT_FALSE(fs::exists(folder_ / kUpdatingRecord)) << c.name;
    }
}

// A mark over a folder whole against its installed version (an earlier launcher
// wrote one when the manifest came, before an update that then failed) goes with
// Verify, which hashes the folder, and with nothing else: the scan of the install
// root and a retag leave it (they prove nothing), and locating the folder is
// refused. Verify removes a file the update added beyond the installed version; a
// mark over a changed file of that version stays.
TEST_F(InstallCommands, OnlyVerifyClearsAMarkAndOnlyOverAWholeFolder) {
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    // An update whose downloads were all cut short: part files, recorded paths.
    store_->publish(with_added_file(version("2.0")));
    site_.set_fault("GET", "/files/*", {.truncate = 5});
    ASSERT_TRUE(run({install_line(folder_)}).at(0).starts_with(R"({"err":)"));
    site_.clear_faults();
    const auto mark = [&] { write_file(folder_ / kUpdatingRecord, R"("2.0")"); };
    const std::string refused = err(unfinished_update_text("2.0"));

    mark();
    for (const std::string& line : {scan_line(dir_ / "Games"), retag_line("1.0")}) {
        const std::vector<std::string> answers = run({line, launch_line});
        ASSERT_EQ(answers.size(), 2u) << line;
        EXPECT_TRUE(answers[0].starts_with(R"({"ok":)")) << line << ": " << answers[0];
        EXPECT_EQ(answers[1], refused) << line;
        EXPECT_TRUE(fs::exists(folder_ / kUpdatingRecord)) << line;
    }
    write_file(folder_ / "MoonlitLetters.sh", "#!/bin/sh\n");
    EXPECT_EQ(run({locate_line(folder_)}),
              std::vector<std::string>{err("The folder " + folder_.string() +
                                           " holds an update that did not finish. Resume it, or verify and "
                                           "repair the game, instead of locating the folder.")});
    fs::remove(folder_ / "MoonlitLetters.sh");
    EXPECT_TRUE(fs::exists(folder_ / kUpdatingRecord));
    EXPECT_EQ(run({launch_line, verify_line, launch_line}),
              (std::vector<std::string>{refused, whole_report, err(no_launcher_text)}));
    EXPECT_FALSE(fs::exists(folder_ / kUpdatingRecord));

    // A mix of two uploads: the added file is in place, the script is the old one.
    site_.set_fault("GET", "/files/moonlit-letters/pc/game/script.rpy",
                    {.status = 503, .delay = std::chrono::milliseconds(500)});
    ASSERT_TRUE(run({install_line(folder_)}).at(0).starts_with(R"({"err":)"));
    site_.clear_faults();
    ASSERT_TRUE(fs::exists(folder_ / "game/new.rpa"));
    ASSERT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
    EXPECT_EQ(run({scan_line(dir_ / "Games"), retag_line("1.0"), launch_line}).at(2), refused);
    EXPECT_TRUE(fs::exists(folder_ / kUpdatingRecord));
    EXPECT_EQ(run({verify_line, launch_line}),
              (std::vector<std::string>{whole_report, err(no_launcher_text)}));
    EXPECT_FALSE(fs::exists(folder_ / "game/new.rpa"));
    EXPECT_FALSE(fs::exists(folder_ / kUpdatingRecord));
    // A changed file of the installed version.
    mark();
    write_file(folder_ / "game/script.rpy", "changed");
    const std::vector<std::string> answers =
        run({verify_line, scan_line(dir_ / "Games"), retag_line("1.0"), launch_line});
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], R"({"ok":{"missing":0,"mismatched":1}})");
    EXPECT_EQ(answers[3], refused);
    EXPECT_TRUE(fs::exists(folder_ / kUpdatingRecord));
}

const char targets_line[] = R"({"cmd":"launch_targets","args":{"slug":"moonlit-letters","platform":"pc"}})";
const char launch_targets_answer[] = R"({"ok":[{"exe":"MoonlitLetters.sh","arch":"x64","label":"64-bit"}]})";

// A game with a launch script, in versions whose script differs.
FixtureGame with_launch_script(FixtureGame game) {
    game.files.push_back({"MoonlitLetters.sh", "#!/bin/sh\n# " + game.version + "\n", {}, {}});
    return game;
}

// An update that brings a new launch script and is refused before it replaces it
// (signing refused, every download failing, paused) leaves the script a file of
// the game: Play finds it, Verify finds the game whole.
TEST_F(InstallCommands, RefusedUpdateOfTheLaunchScriptLeavesTheGamePlayable) {
    store_->publish(with_launch_script(version("1.0")));
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    store_->publish(with_launch_script(version("2.0")));
    const struct {
        const char* name;
        std::string method, path;
        test::Fault fault;
        bool pause = false;
    } cases[] = {
        {"signing refused 503", "POST", test::api_path("/sign"), {.status = 503}},
        {"every download fails", "GET", "/files/*", {.status = 503}},
        {"paused", "GET", "/files/*", {.hold = true, .hold_after = 10}, true},
    };
    for (const auto& c : cases) {
        site_.set_fault(c.method, c.path, c.fault);
        if (c.pause) {
            Runner runner = start();
            runner.send(install_line(folder_, true));
            ASSERT_TRUE(site_.wait_held(1)) << c.name;
            runner.send(cancel_line);
            runner.finish();
            site_.release();
        } else {
            ASSERT_TRUE(run({install_line(folder_)}).at(0).starts_with(R"({"err":)")) << c.name;
        }
        site_.clear_faults();
        ASSERT_EQ(read_file(folder_ / "MoonlitLetters.sh"), "#!/bin/sh\n# 1.0\n") << c.name;
        EXPECT_EQ(run({targets_line, verify_line, launch_line}),
                  (std::vector<std::string>{launch_targets_answer, whole_report, R"({"ok":null})"}))
            << c.name;
    }
}

// A scan of the install root while an update is unfinished keeps the update's
// facts: the old version offered again (a release withdrawn) is installed whole,
// not kept as a mix by the sizes of its files, and a resume fetches only what is
// missing.
TEST_F(InstallCommands, ScanOverAnUnfinishedUpdateKeepsItsFacts) {
    for (const bool withdrawn : {true, false}) {
        fs::remove_all(dir_ / "Games");
        store_->publish(version("1.0"));
        ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
        // The script (of the same size in both versions) is in place when the
        // added file is refused.
        const FixtureGame v2 = with_added_file(version("2.0"));
        store_->publish(v2);
        site_.set_fault("GET", "/files/moonlit-letters/pc/game/new.rpa",
                        {.status = 503, .delay = std::chrono::milliseconds(500)});
        ASSERT_TRUE(run({install_line(folder_)}).at(0).starts_with(R"({"err":)"));
        site_.clear_faults();
        ASSERT_EQ(read_file(folder_ / "game/script.rpy"), v2.files[0].bytes);
        ASSERT_TRUE(run({scan_line(dir_ / "Games")}).at(0).starts_with(R"({"ok":)"));
        site_.clear_requests();
        if (withdrawn) {
            store_->publish(version("1.0"));
            EXPECT_EQ(run({install_line(folder_), verify_line}),
                      (std::vector<std::string>{R"({"ok":"1.0"})", whole_report}));
            EXPECT_EQ(read_file(folder_ / "game/script.rpy"), version("1.0").files[0].bytes);
        } else {
            EXPECT_EQ(run({install_line(folder_), verify_line}),
                      (std::vector<std::string>{R"({"ok":"2.0"})", whole_report}));
            const auto logged = site_.requests();
            EXPECT_EQ(
                std::count_if(logged.begin(), logged.end(),
                              [](const test::LoggedRequest& r) { return r.path.starts_with("/files/"); }),
                1);
        }
    }
}

std::string install_other_line(const fs::path& folder) {
    return R"({"cmd":"install_game","args":{"slug":"quiet-harbor","platform":"pc","installDir":)" +
           quoted(folder.string()) + "}}";
}

std::string taken_text(const fs::path& folder, const std::string& by, const std::string& what) {
    return "The folder " + folder.string() + " is taken: " + what + " of moonlit-letters (pc) uses " + by +
           ". One folder holds one game; choose a folder of its own for this game.";
}

// One game per folder: another game is not installed or located into a folder
// that a recorded or running install uses, nor into one inside or above it.
TEST_F(InstallCommands, AnotherGameIsRefusedTheFolderOfAnInstall) {
    ASSERT_EQ(run({install_line(folder_)}), std::vector<std::string>{R"({"ok":"1.0"})"});
    for (const fs::path& folder : {folder_, folder_ / "game", dir_ / "Games"}) {
        EXPECT_EQ(run({install_other_line(folder)}),
                  std::vector<std::string>{err(taken_text(folder, folder_.string(), "the install"))});
    }
    write_file(folder_ / "MoonlitLetters.sh", "#!/bin/sh\n");
    EXPECT_EQ(run({R"({"cmd":"locate_existing","args":{"slug":"quiet-harbor","platform":"pc","folder":)" +
                   quoted(folder_.string()) + "}}"}),
              std::vector<std::string>{err(taken_text(folder_, folder_.string(), "the install"))});

    // A running install (a first one: nothing recorded yet) holds its folder too.
    const fs::path second = dir_ / "Other" / kSlug;
    ASSERT_TRUE(run({R"({"cmd":"uninstall_game","args":{"slug":"moonlit-letters","platform":"pc"}})"})
                    .at(0)
                    .starts_with(R"({"ok":)"));
    site_.set_fault("GET", "/files/*", {.hold = true, .hold_after = 10});
    site_.set_fault("POST", test::api_path("/bundle"), {.hold = true, .hold_after = 10});
    Runner runner = start();
    runner.send(install_line(second, true));
    ASSERT_TRUE(site_.wait_held(1));
    runner.send(install_other_line(second));
    runner.send(cancel_line);
    site_.release();
    const std::vector<std::string> answers = runner.finish();
    EXPECT_NE(std::find(answers.begin(), answers.end(),
                        err(taken_text(second, second.string(), "the running install"))),
              answers.end());
    site_.clear_faults();
}

// An archive game and a single-file game verify whole after their install, the
// art book also after its file's name changes between versions; an archive game
// re-installed and stopped after its mark is freed by Verify, without the site.
TEST_F(InstallCommands, ArchiveAndSingleFileGamesVerify) {
    FixtureGame archive = version("1.0");
    archive.distribution = "archive";
    archive.files = {{"moonlit.zip",
                      test::make_zip(dir_, {{"MoonlitLetters.sh", "#!/bin/sh\n"},
                                            {"game/script.rpy", "label start:\n"},
                                            {"game/later.rpy", "label later:\n"}}),
                      {},
                      {}}};
    store_->publish(archive);
    EXPECT_EQ(run({install_line(folder_), verify_line}),
              (std::vector<std::string>{R"({"ok":"1.0"})", whole_report}));
    // Re-installed; one member cannot be written, after the others were (with the
    // bytes they had). The downloaded archive stays, beyond the version, until
    // Verify takes it away.
    fs::remove(folder_ / "game/later.rpy");
    fs::create_directories(folder_ / "game/later.rpy/in-the-way");
    ASSERT_TRUE(run({install_line(folder_)}).at(0).starts_with(R"({"err":)"));
    ASSERT_TRUE(fs::exists(folder_ / kUpdatingRecord));
    fs::remove_all(folder_ / "game/later.rpy");
    write_file(folder_ / "game/later.rpy", "label later:\n");
    EXPECT_EQ(
        play_offline_and_refused(site_, app_),
        (std::vector<std::string>{err(unfinished_update_text("1.0")), err(unfinished_update_text("1.0"))}));
    EXPECT_EQ(run({verify_line}), std::vector<std::string>{whole_report});
    EXPECT_EQ(play_offline_and_refused(site_, app_),
              (std::vector<std::string>{R"({"ok":null})", R"({"ok":null})"}));

    fs::remove_all(dir_ / "Games");
    for (const std::string number : {"1.0", "2.0"}) {
        FixtureGame book = version(number);
        book.distribution = "file";
        book.files = {{"ArtBook-" + number + ".pdf", "%PDF art book " + number, {}, {}}};
        store_->publish(book);
        EXPECT_EQ(run({install_line(folder_), verify_line}),
                  (std::vector<std::string>{R"({"ok":")" + number + R"("})", whole_report}))
            << number;
    }
}

} // namespace
} // namespace vmq
