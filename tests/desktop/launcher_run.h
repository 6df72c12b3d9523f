#pragma once
// The real launcher under the suite's virtual display and session bus. Every run
// gets fresh XDG folders, so the user's own desktop settings are never touched;
// each start's output goes to <name>.out and <name>.err in that folder.

#include "support/test_files.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vmq::test {

class LauncherRun : public ::testing::Test {
  protected:
    LauncherRun();
    // Ends what a failed test left running, so that it cannot answer the next test's starts.
    ~LauncherRun() override;

    // Starts `program` (the launcher unless given) with `args`.
    pid_t start(const std::vector<std::string>& args, const std::string& name,
                const std::filesystem::path& program = VMQ_LAUNCHER);
    // Runs a tool (looked up in PATH) with the launcher's environment.
    int run_tool(const std::vector<std::string>& argv, const std::string& name);

    // The exit status, or -1 after killing a process that outlived `limit`.
    static int wait_exit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));
    int run(const std::vector<std::string>& args, const std::string& name) {
        return wait_exit(start(args, name));
    }
    // Waits until the start's output holds the line "SELF-CHECK <stage> ..."; false
    // after `limit`.
    bool wait_for_report(const std::string& name, const std::string& stage,
                         std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // Waits until the start's standard error holds `text`; false after `limit`.
    bool wait_for_log(const std::string& name, const std::string& text,
                      std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // Checks `done` every 50 ms until it holds; false after `limit`.
    static bool wait_until(const std::function<bool()>& done,
                           std::chrono::seconds limit = std::chrono::seconds(60));

    std::filesystem::path out_path(const std::string& name) const { return home_ / (name + ".out"); }
    std::filesystem::path err_path(const std::string& name) const { return home_ / (name + ".err"); }
    // The JSON of the first report line "SELF-CHECK <stage> <json>", or null.
    nlohmann::json report(const std::string& name, const std::string& stage) const;
    // How many report lines of `stage` the start has printed.
    int report_count(const std::string& name, const std::string& stage) const;

    TempDir folder_{"vmq-window"};
    const std::filesystem::path home_ = folder_.path();
    // Set or replaced in the environment of every later start.
    std::map<std::string, std::string> env_;

  private:
    std::vector<pid_t> started_;
    pid_t spawn(const std::vector<std::string>& argv, const std::string& name, bool search_path);
};

} // namespace vmq::test
