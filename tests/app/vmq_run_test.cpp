// Drives the built vmq-run binary as tests and people use it.

#include "records/install_record.h"
#include "rpa/rpa_fixtures.h"
#include "support/test_files.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    std::string out;
    // The exit code, or -1 when the command could not be started or did not exit normally.
    int status;
};

// Taken from the build tree, so vmq-run has to be built before these tests are run.
const std::string runner = std::string(VMQ_BINARY_DIR) + "/tools/vmq-run/vmq-run";

// The line goes through a shell, so arguments may hold quotes and redirections, as the script test
// does with "- < 'file'", and callers must quote what they pass. The environment is a NAME=value
// prefix that holds for this run alone. Only standard output is returned; standard error goes to
// errors_to and is dropped by default.
Outcome run(const std::string& arguments, const std::string& environment = "",
            const std::string& errors_to = "/dev/null") {
    std::string command = environment + " " + runner + " " + arguments + " 2>'" + errors_to + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {"", -1};
    std::string out;
    std::array<char, 4096> buffer{};
    // Reads until fread returns 0, at the end of the output. Calling pclose sooner would close the
    // pipe while the runner may still be writing.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    int status = pclose(pipe);
    // pclose returns a packed wait status, and WEXITSTATUS has a meaning only after a normal exit.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Gives each test a data folder of its own, so records and scripts written by one test are not
// seen by another.
class VmqRun : public ::testing::Test {
  protected:
    std::string data_dir() const { return "--data-dir '" + dir_.string() + "'"; }
    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path reaches the runner. A second call in the same test overwrites the
    // script.
    std::string write_script(const std::string& text) const {
        std::filesystem::path path = dir_ / "script.jsonl";
        std::ofstream(path) << text;
        return path.string();
    }

    vmq::test::TempDir temp_{"vmq-run-test"};
    // Declared after temp_ because its initial value reads it, and members are built in the order
    // of their declaration.
    std::filesystem::path dir_ = temp_.path();
};

TEST_F(VmqRun, OneCommand) {
    struct Row {
        std::string arguments;
        std::string out;
        int status;
    };
    // A value is printed as JSON with status 0; a refusal is printed as plain text, also on
    // standard output, with status 1. Arguments may be left out, and launch_apk without them is
    // refused on its key just as it is with {}.
    const Row rows[] = {
        {"os_platform", "\"pc\"\n", 0},
        {"clear_apk_cache '{}'", "null\n", 0},
        {"launch_apk '{\"package\":\"com.x\"}'", "launch_apk is Android-only\n", 1},
        {"launch_apk",
         "invalid args `package` for command `launch_apk`: command launch_apk missing required key package\n",
         1},
        {"OS_PLATFORM", "Command OS_PLATFORM not found\n", 1},
        // The sprite rows: nothing published or authored here, and the authoring refusals.
        {"sprite_published_get '{\"slug\":\"demo\",\"platform\":\"pc\"}'", "null\n", 0},
        {"sprite_manifest_get '{\"slug\":\"demo\"}'", "null\n", 0},
        {"sprite_files '{\"slug\":\"demo\"}'", "Not available.\n", 1},
        {"sprite_manifest_set '{\"slug\":\"demo\",\"json\":\"{}\"}'", "Not available.\n", 1},
    };
    for (const Row& row : rows) {
        Outcome r = run(data_dir() + " " + row.arguments);
        EXPECT_EQ(r.out, row.out) << row.arguments;
        EXPECT_EQ(r.status, row.status) << row.arguments;
    }
}

TEST_F(VmqRun, RefusesABadCommandLine) {
    // Status 2 tells a command line that cannot be used from a command that answered with an
    // error, and the empty output keeps a caller from taking the complaint for an answer. The
    // cases are, in turn: no command, an unknown option, one argument too many, an ftp site,
    // --token without its value, --out without --sprite, and --sprite together with a command or a
    // script.
    for (const std::string& arguments :
         {data_dir(), data_dir() + " --bogus os_platform", data_dir() + " os_platform '{}' extra",
          data_dir() + " --site ftp://x os_platform", data_dir() + " --token",
          data_dir() + " --out x os_platform",
          data_dir() + " --sprite sprite://localhost/a/b.png os_platform",
          data_dir() + " --sprite sprite://localhost/a/b.png --script -"}) {
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 2) << arguments;
        EXPECT_EQ(r.out, "") << arguments;
    }
}

TEST_F(VmqRun, HelpPrintsTheUsage) {
    // Help wins over a command on the same line: -h os_platform prints the usage and no "pc".
    for (const std::string& arguments : {std::string("--help"), data_dir() + " -h os_platform"}) {
        Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0) << arguments;
        EXPECT_TRUE(r.out.starts_with("usage: vmq-run")) << arguments << ": " << r.out;
    }
}

// Without --data-dir the runner works in the launcher's own data folder, as the
// window does.
TEST_F(VmqRun, DefaultsToTheLaunchersDataFolder) {
    // XDG_DATA_HOME moves the default folder into the temporary one, so the test stays out of the
    // real data of whoever runs it.
    Outcome r = run("os_platform", "XDG_DATA_HOME='" + dir_.string() + "'");
    EXPECT_EQ(r.out, "\"pc\"\n");
    EXPECT_EQ(r.status, 0);
}

// One answer line per command, in line order, even when an asynchronous line
// answers later than the lines after it.
TEST_F(VmqRun, ScriptAnswersInLineOrder) {
    // Nine lines, of which the empty one gets no answer, so eight answers are expected. A line
    // that is not JSON or has no cmd is answered with an error in its place, and the lines after
    // it still run.
    const std::string script = R"({"cmd":"install_apk","args":{"slug":"x"},"async":true}
{"cmd":"os_platform"}

garbage
{"args":{}}
{"cmd":"nope"}
{"cmd":"sprite_root_set","args":{"slug":"a"},"async":true}
{"cmd":"clear_apk_cache","args":{}}
{"cmd":"launch_apk","args":{"package":"p","Package":1}}
)";
    const std::string expected = R"({"err":"install_apk is Android-only"}
{"ok":"pc"}
{"err":"invalid script line: expected value at line 1 column 1"}
{"err":"invalid script line: \"cmd\" must be a string"}
{"err":"Command nope not found"}
{"err":"invalid args `path` for command `sprite_root_set`: command sprite_root_set missing required key path"}
{"ok":null}
{"err":"launch_apk is Android-only"}
)";
    std::string path = write_script(script);
    Outcome from_file = run(data_dir() + " --script '" + path + "'");
    EXPECT_EQ(from_file.out, expected);
    // Zero although several lines were refused: with a script, failures are told in the answers
    // and not in the exit status.
    EXPECT_EQ(from_file.status, 0);
    Outcome from_stdin = run(data_dir() + " --script - < '" + path + "'");
    EXPECT_EQ(from_stdin.out, expected);
    EXPECT_EQ(from_stdin.status, 0);
}

// A launched game writes to standard output; its words go to standard error, and the
// run waits for the game to end, whose event comes last there.
TEST_F(VmqRun, GameOutputStaysOutOfTheAnswers) {
    const std::filesystem::path game = dir_ / "game";
    std::filesystem::create_directories(game);
    // A plain file without an execute bit or an interpreter line; the launch is expected to work
    // all the same. It writes one line to each stream, so both can be looked for below.
    std::ofstream(game / "Demo.sh") << "echo 'game says hello'\necho 'game warns' >&2\n";
    // The recorded size of 1 is not the real size of Demo.sh, and the launch is expected to
    // succeed regardless.
    std::ofstream(game / ".vmq-game.json")
        << R"({"slug":"demo","version":"1","platform":"pc","files":[{"path":"Demo.sh","size":1,"sha256":""}]})";
    // Ties the slug to the game folder; launch_game is given only the slug and the platform and
    // gets the path from this record.
    std::ofstream(dir_ / "installed.json")
        << R"([{"slug":"demo","installPath":")" << game.string() << R"(","version":"1","platform":"pc"}])";
    const std::string script = R"({"cmd":"launch_game","args":{"slug":"demo","platform":"pc"}}
{"cmd":"os_platform"}
)";
    const std::string err = (dir_ / "stderr.txt").string();
    Outcome r = run(data_dir() + " --script '" + write_script(script) + "'", "", err);
    // Compared whole, so a single word of the game on standard output would fail here.
    EXPECT_EQ(r.out, "{\"ok\":null}\n{\"ok\":\"pc\"}\n");
    EXPECT_EQ(r.status, 0);
    // Read only after run() has returned. By then the runner has ended, and it waits for the game,
    // so the game's lines and its exit event are in the file.
    std::ifstream in(err);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("game says hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find("game warns\n"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"event":"game-exited","payload":{"platform":"pc","slug":"demo"}})"),
              std::string::npos)
        << text;
}

TEST_F(VmqRun, MissingScriptFile) {
    // A script that cannot be opened ends with status 2, like a bad command line, and not with the
    // 1 of a refused command.
    Outcome r = run(data_dir() + " --script '" + (dir_ / "absent").string() + "'");
    EXPECT_EQ(r.status, 2);
}

// --sprite answers through the window's handler: a member of an installed game's
// images.rpa, a file of the user's sprite folder, and empty 404s that write nothing.
TEST_F(VmqRun, SpriteRequest) {
    // Points demo at a fixture folder instead of a game in the data folder, so its images come
    // from the archive there.
    std::ofstream(dir_ / "installed.json") << vmq::install_records_to_json(
        {{"demo", (vmq::test::rpa_fixtures() / "p5").string(), "1.0", "pc", std::nullopt}});
    std::filesystem::create_directories(dir_ / "root/images");
    std::ofstream(dir_ / "root/images/face.webp") << "webp bytes";
    // Maps the slug mine to the root folder, which makes its images loose files and not archive
    // members.
    std::ofstream(dir_ / "sprite-roots.json") << R"({"mine": ")" + (dir_ / "root").string() + R"("})";

    // Asks the fixture helper for the expected bytes by the member's name; repeat is 20000 for the
    // big member.
    const auto body_of = [](std::string_view name, int repeat = 1) {
        const auto bytes = vmq::test::member_content(name, repeat);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string found_headers =
        "cache-control: no-store\naccess-control-allow-origin: app://localhost\n";
    struct Row {
        std::string address;
        std::string out;
        int status;
        std::optional<std::string> body; // none: no file written
    };
    // demo%2FImages%2FHero.png decodes to demo/Images/Hero.png and still finds images/hero.png, so
    // case does not matter there. For mine, the path after images/sprites/ is taken below the
    // sprite folder: images/face.webp is read from root/images/face.webp. A path with .. and a
    // slug without a path both end as 404 with status 1.
    const Row rows[] = {
        {"sprite://localhost/demo%2FImages%2FHero.png", "200\ncontent-type: image/png\n" + found_headers, 0,
         body_of("images/hero.png")},
        // Any member of the archive, whatever its ending.
        {"sprite://localhost/demo/images/big.bin",
         "200\ncontent-type: application/octet-stream\n" + found_headers, 0,
         body_of("images/big.bin", 20000)},
        {"sprite://localhost/mine/images/sprites/images/face.webp",
         "200\ncontent-type: image/webp\n" + found_headers, 0, "webp bytes"},
        {"sprite://localhost/demo/images/absent.png", "404\n", 1, std::nullopt},
        {"sprite://localhost/demo/../p2/game/images.rpa", "404\n", 1, std::nullopt},
        {"sprite://localhost/demo", "404\n", 1, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::filesystem::path out = dir_ / "body";
        // A body left by the row before would make the check for an absent file fail, or could
        // pass for the new answer.
        std::filesystem::remove(out);
        Outcome r = run(data_dir() + " --sprite '" + row.address + "' --out '" + out.string() + "'");
        EXPECT_EQ(r.out, row.out) << row.address;
        EXPECT_EQ(r.status, row.status) << row.address;
        if (row.body)
            EXPECT_EQ(vmq::test::file_text(out), *row.body) << row.address;
        else
            EXPECT_FALSE(std::filesystem::exists(out)) << row.address;
    }
    // Without --out the answer is printed all the same.
    EXPECT_EQ(run(data_dir() + " --sprite sprite://localhost/demo/images/hero.png").out,
              "200\ncontent-type: image/png\n" + found_headers);
}

} // namespace
