#pragma once
// What the save suites share: a scratch folder per test, small file helpers, a
// digest of a whole save folder, and running a check in a child process (with a
// time limit, or in a private mount namespace) so that a hang or a mount cannot
// escape the test.

#include "support/test_files.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace vmq::testing {

namespace fs = std::filesystem;

class SaveTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    test::TempDir temp{"vmq-saves"};
    fs::path dir = temp.path(); // scratch folder of this test, removed afterwards
    fs::path store;             // dir / "data" / "save-backups" / "key"
};

// Two save folders of one game, in different parents, and their roots as stored.
// Neither folder is created.
class TwoRootSaveTest : public SaveTest {
  protected:
    void SetUp() override;

    // Both folders' digests, in root order.
    std::string digest() const;
    // The names of the restore work folders (".vmq-restore-*") beside either folder.
    std::vector<std::string> work_folders() const;

    fs::path a; // dir / "one" / "saves"
    fs::path b; // dir / "two" / "config"
    std::vector<std::string> roots;
};

using test::read_file;
using test::write_file;

// Every entry under `root` in byte order: "d <path>" for a folder, "f <path> <size>
// <sha256>" for a file, "l <path>" for anything else; "missing" when there is no
// root. Two trees with equal digests hold the same names, empty folders and bytes.
std::string tree_digest(const fs::path& root);

// The names of the entries of `folder`, sorted; empty when it cannot be listed.
std::vector<std::string> entry_names(const fs::path& folder);

// Runs `body` in a forked child and answers what it returned, or none when it did
// not finish within `limit` (the child is then killed).
std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs `body` in a child inside a private mount namespace (and a user namespace
// when not root), after `setup` made its mounts there. Answers what `body`
// returned, or "skip: <reason>" when the machine forbids the namespace or a mount.
std::string run_in_mount_namespace(const std::function<std::string()>& setup,
                                   const std::function<std::string()>& body);

// A bind mount of `from` on `to` inside the namespace; "" or the failure.
std::string bind_mount(const fs::path& from, const fs::path& to, bool read_only = false);

} // namespace vmq::testing
