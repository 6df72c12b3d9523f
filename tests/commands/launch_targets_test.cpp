// The launch-target rules, with the ".exe" suffix of their original form and the
// ".sh" suffix of this platform: each case runs with both, the file names turned
// into their ".sh" twins.

#include "commands/launch_targets.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vmq {
namespace {

struct TargetRow {
    const char* what;
    std::vector<std::string> paths;
    // exe, arch of each target in order.
    std::vector<std::pair<std::string, std::string>> targets;
};

// ctest lists a row by its name rather than by its bytes.
void PrintTo(const TargetRow& row, std::ostream* out) {
    *out << row.what;
}

const TargetRow kTargets[] = {
    {"pair of base name and -32",
     {"MyGame-32.exe", "MyGame.exe", "MyGame64.exe", "other.exe", "sub/MyGame.exe"},
     {{"MyGame.exe", "x64"}, {"MyGame-32.exe", "x86"}}},
    {"only -32", {"Game-32.exe", "readme.txt"}, {{"Game-32.exe", "x86"}}},
    {"subfolder only", {"bin/Game.exe", "bin/data.bin"}, {{"bin/Game.exe", "x64"}}},
    {"top level beats subfolder", {"bin/Game.exe", "Game.exe"}, {{"Game.exe", "x64"}}},
    {"first among equals", {"b/One.exe", "a/Two.exe"}, {{"b/One.exe", "x64"}}},
    {"lib and python never",
     {"lib/x.exe", "Lib/y.exe", "a/lib/z.exe", "python.exe", "tools/PyThOn/w.exe"},
     {}},
    {"nothing", {"readme.txt"}, {}},
    {"upper-case suffix cut", {"GAME.EXE", "game-32.exe"}, {{"GAME.EXE", "x64"}, {"game-32.exe", "x86"}}},
    // A mixed-case suffix stays part of the stem.
    {"mixed-case suffix kept",
     {"Game.Exe", "Game.exe", "game.exe-32.exe"},
     {{"Game.Exe", "x64"}, {"game.exe-32.exe", "x86"}}},
    {"case of the folder counts", {"Bin/Game.exe", "bin/Game-32.exe"}, {{"Bin/Game.exe", "x64"}}},
    {"unicode lower-casing", {"ÉCRAN.exe", "écran-32.exe"}, {{"ÉCRAN.exe", "x64"}, {"écran-32.exe", "x86"}}},
};

// "x.exe" -> "x.sh", "X.EXE" -> "X.SH", "x.Exe" -> "x.Sh": the same case pattern.
std::string sh_twin(const std::string& path) {
    const std::pair<std::string, std::string> twins[] = {{".exe", ".sh"}, {".EXE", ".SH"}, {".Exe", ".Sh"}};
    for (const auto& [from, to] : twins) {
        std::string out = path;
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 2))
            out.replace(at, 4, to);
        if (out != path)
            return out;
    }
    return path;
}

class LaunchTargetRules : public ::testing::TestWithParam<std::tuple<TargetRow, bool>> {};

TEST_P(LaunchTargetRules, FindTheTargets) {
    // Not a structured binding: clang 14 (the sanitizer build) cannot capture one.
    const TargetRow& row = std::get<0>(GetParam());
    const bool sh = std::get<1>(GetParam());
    auto name = [&](const std::string& p) { return sh ? sh_twin(p) : p; };
    std::vector<std::string> paths;
    for (const std::string& p : row.paths)
        paths.push_back(name(p));
    std::vector<LaunchTarget> expected;
    for (const auto& [exe, arch] : row.targets)
        expected.push_back({name(exe), arch, arch == "x64" ? "64-bit" : "32-bit"});
    const char* suffix = sh ? ".sh" : ".exe";
    EXPECT_EQ(find_launch_targets(paths, suffix), expected) << row.what;
    EXPECT_EQ(default_launch_exe(paths, suffix),
              expected.empty() ? std::nullopt : std::optional<std::string>(expected.front().exe));
}

INSTANTIATE_TEST_SUITE_P(Rows, LaunchTargetRules,
                         ::testing::Combine(::testing::ValuesIn(kTargets), ::testing::Bool()),
                         [](const auto& param) {
                             std::string name = std::get<0>(param.param).what;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name + (std::get<1>(param.param) ? "_sh" : "_exe");
                         });

// Each platform offers only its own files: no ".exe" on this one, no ".sh" on Windows.
TEST(LaunchTargetRules, OtherPlatformsFilesAreNoCandidates) {
    const std::vector<std::string> both = {"Game.exe", "Game.sh"};
    EXPECT_EQ(find_launch_targets(both, ".sh"), (std::vector<LaunchTarget>{{"Game.sh", "x64", "64-bit"}}));
    EXPECT_EQ(find_launch_targets(both, ".exe"), (std::vector<LaunchTarget>{{"Game.exe", "x64", "64-bit"}}));
}

TEST(LaunchTargetRules, ChoiceOfTheExe) {
    const std::vector<LaunchTarget> targets = {{"Game.sh", "x64", "64-bit"}, {"Game-32.sh", "x86", "32-bit"}};
    EXPECT_EQ(choose_launch_exe(targets, std::string("Game-32.sh")), "Game-32.sh");
    EXPECT_EQ(choose_launch_exe(targets, std::string("game-32.sh")), "Game.sh"); // byte for byte
    EXPECT_EQ(choose_launch_exe(targets, std::string("Gone.sh")), "Game.sh");
    EXPECT_EQ(choose_launch_exe(targets, std::nullopt), "Game.sh");
    EXPECT_EQ(choose_launch_exe({}, std::string("Game.sh")), std::nullopt);
}

// Where the launch files stand, by the folders at the top: launch files in more
// than one of them, and none at the top, are several games side by side.
TEST(LaunchTargetRules, CandidateTopFolders) {
    EXPECT_EQ(
        launch_candidate_top_folders({"A/Game.sh", "A/Game-32.sh", "B/sub/Other.sh", "A/lib/x.sh"}, ".sh"),
        (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(launch_candidate_top_folders({"bin/Game.sh", "bin/tools/x.sh", "readme.txt"}, ".sh"),
              (std::vector<std::string>{"bin"}));
    EXPECT_EQ(launch_candidate_top_folders({"Game.sh", "tools/extract.sh", "lib/py3/Game.sh"}, ".sh"),
              (std::vector<std::string>{"", "tools"}));
}

} // namespace
} // namespace vmq
