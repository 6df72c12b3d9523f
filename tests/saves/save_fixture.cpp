/*
 * Prepares and cleans up the scratch folders of the save tests, turns folder trees into comparable
 * text, and runs code in a forked child, if wanted with mounts of its own. run_in_mount_namespace
 * builds on run_in_child: the child enters the namespace, runs the setup and then the body, and
 * sends one string back through a pipe. Text carries the outcome throughout: an empty string from
 * a preparing step means success, and an answer starting with "skip:" means the machine could not
 * provide the surroundings.
 */
#include "save_fixture.h"

#include "common/sha256.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vmq::testing {

// Only names the store; the folder is not created, so a test can start without one.
void SaveTest::SetUp() {
    store = dir / "data" / "save-backups" / "key";
}

void SaveTest::TearDown() {
    // Make every folder removable again, whatever a test did to it, so that the
    // scratch folder can go.
    std::error_code ec;
    // A folder gets its permissions when it is visited, and the iterator enters it only on the
    // next increment. A folder locked by a test is therefore open again by the time its content is
    // listed.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // is_directory() follows links, so links are ruled out separately; otherwise the
        // permissions of a target outside the scratch folder could change.
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

namespace {

// Adds one line per entry, a folder before its content. A folder "a" holding a four-byte
// "slot.sav" gives "d a" and then "f a/slot.sav 4 " with the hash.
void digest_folder(const fs::path& folder, const std::string& prefix, std::vector<std::string>& lines) {
    for (const std::string& name : entry_names(folder)) {
        const fs::path path = folder / name;
        const std::string relative = prefix + name;
        // lstat describes a link itself, so a linked folder is recorded as an entry and not walked
        // into.
        struct stat info {};
        ::lstat(path.c_str(), &info);
        if (S_ISDIR(info.st_mode)) {
            lines.push_back("d " + relative);
            digest_folder(path, relative + "/", lines);
        } else if (S_ISREG(info.st_mode)) {
            lines.push_back("f " + relative + " " + std::to_string(info.st_size) + " " +
                            sha256_hex(read_file(path)));
        } else {
            // Whatever is neither folder nor regular file is recorded by name alone.
            lines.push_back("l " + relative);
        }
    }
}

} // namespace

// Equal trees give equal text because the names are sorted. An absent root gives "missing", while
// an empty folder gives an empty string. Times and permissions are not part of it.
std::string tree_digest(const fs::path& root) {
    struct stat info {};
    if (::lstat(root.c_str(), &info) != 0)
        return "missing";
    std::vector<std::string> lines;
    digest_folder(root, "", lines);
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

// Sorted, because directory order is unspecified. A folder that is absent or cannot be opened
// gives an empty list.
std::vector<std::string> entry_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

// Returns what the body answered, or nullopt once the limit has passed. The body works on a forked
// copy of the process, so changes it makes to variables are not seen by the caller; only its
// string is.
std::optional<std::string> run_in_child(const std::function<std::string()>& body,
                                        std::chrono::milliseconds limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    // The child must leave through _exit: returning would run the rest of the test a second time,
    // and a normal exit would run the exit handlers copied from the parent.
    if (pid == 0) {
        ::close(pipe_fds[0]);
        const std::string answer = body();
        ssize_t ignored = ::write(pipe_fds[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool finished = false;
    while (!finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd waiting{pipe_fds[0], POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the deadline decides
        // whether to go on.
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        // Zero means that no write end is open any more. That can only happen because the parent
        // closed its own copy before the loop.
        if (n <= 0)
            finished = true;
        else
            answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    // A child past its limit is killed first, since the waitpid below would otherwise block until
    // it ended by itself.
    if (!finished)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!finished)
        return std::nullopt;
    return answer;
}

namespace {

// Opens without O_CREAT, as the /proc files already exist, and writes the text in one call, which
// the id maps require.
bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

std::string enter_mount_namespace() {
    // Read before unshare: inside a new user namespace the ids show as the overflow ids until the
    // maps are written.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Root may create a mount namespace directly. Other users need a user namespace with it, which
    // gives them that right inside.
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0)
        return std::string("skip: no private mount namespace here: ") + std::strerror(errno);
    if (uid != 0) {
        // The kernel accepts a gid_map from an unprivileged process only after setgroups is
        // denied, so this comes first. The maps cover a single id: for user 1000 the line is "0
        // 1000 1", making it root inside.
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return std::string("skip: cannot map the user into the namespace: ") + std::strerror(errno);
    }
    // Without this, mounts made in the child could spread to the surrounding namespace where its
    // mounts are shared.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("skip: cannot make the mounts private: ") + std::strerror(errno);
    return "";
}

} // namespace

std::string run_in_mount_namespace(const std::function<std::string()>& setup,
                                   const std::function<std::string()>& body) {
    std::optional<std::string> answer = run_in_child([&] {
        std::string entered = enter_mount_namespace();
        if (!entered.empty())
            return entered;
        // A setup that returns text could not prepare the case, so the body is not run and the
        // reason becomes a skip.
        std::string prepared = setup();
        if (!prepared.empty())
            return "skip: " + prepared;
        return body();
    });
    // Running out of time carries no "skip:" prefix, so it stays distinct from a machine lacking
    // namespaces.
    return answer.value_or("the child did not finish in time");
}

std::string bind_mount(const fs::path& from, const fs::path& to, bool read_only) {
    if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mount failed: ") + std::strerror(errno);
    // A plain bind mount ignores the read-only flag, so it takes a second call that remounts it.
    if (read_only && ::mount(nullptr, to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::string("read-only remount failed: ") + std::strerror(errno);
    return "";
}

// The two roots have different parents, so work folders made beside them land in two places. Only
// paths are set; no folder is created.
void TwoRootSaveTest::SetUp() {
    SaveTest::SetUp();
    a = dir / "one" / "saves";
    b = dir / "two" / "config";
    roots = {a.native(), b.native()};
}

std::string TwoRootSaveTest::digest() const {
    // The separator keeps an entry that moved from one root to the other from giving the same
    // text.
    return tree_digest(a) + "--\n" + tree_digest(b);
}

// Looks beside both roots and returns bare names, those next to the first root before those next
// to the second. An empty result means no work folder was left over.
std::vector<std::string> TwoRootSaveTest::work_folders() const {
    std::vector<std::string> found;
    for (const fs::path& parent : {a.parent_path(), b.parent_path()}) {
        for (const std::string& name : entry_names(parent)) {
            if (name.starts_with(".vmq-restore-"))
                found.push_back(name);
        }
    }
    return found;
}

} // namespace vmq::testing
