// Times a save backup against what a user would do instead: `cp -a` of the save
// folder followed by `sha256sum` of every file in it. Each run is a child process
// of its own; the copies are removed between runs, outside the timing.
//
//   saves_bench TREE OUT_DIR WORKERS
//
// Prints "NAME: ratio=R ours=X peer=Y" (R = ours / peer, times in seconds): the
// best of several alternating runs after one warm-up of each. The backup also
// flushes every copy to disk, which the peer does not; "save_backup_vs_synced"
// gives the peer a `sync -f` of the copy's file system for comparison.

#include "core/tasks.h"
#include "forked_run.h"
#include "saves/backups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

int shell(const std::string& script) {
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    return 127;
}

std::string quoted(const fs::path& path) {
    return "'" + path.native() + "'";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: saves_bench TREE OUT_DIR WORKERS\n");
        return 2;
    }
    const fs::path tree = fs::canonical(argv[1]);
    const fs::path out = fs::absolute(argv[2]);
    const std::size_t workers = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));
    const fs::path store = out / "store";
    const fs::path copy = out / "copy";
    fs::create_directories(out);

    // Each run is a child of its own with the pool a launcher would lend it.
    const std::function<int()> ours = [&] {
        vmq::BlockingPool pool;
        auto backup =
            vmq::create_backup(store, {tree.native()}, "1", "manual", vmq::CopyOptions{&pool, workers});
        if (!backup.ok())
            std::fprintf(stderr, "backup failed: %s\n", backup.error().c_str());
        return backup.ok() ? 0 : 1;
    };
    const std::string peer_script = "cp -a " + quoted(tree) + " " + quoted(copy) + " && cd " + quoted(tree) +
                                    " && find . -type f -print0 | xargs -0 sha256sum >/dev/null";
    const std::function<int()> peer = [&] { return shell(peer_script); };
    const std::function<int()> peer_synced = [&] {
        return shell(peer_script + " && sync -f " + quoted(copy));
    };
    const auto clean = [&] {
        fs::remove_all(store);
        fs::remove_all(copy);
        ::sync();
    };

    double best_ours = 1e300, best_peer = 1e300, best_synced = 1e300;
    for (int round = 0; round < 6; ++round) {
        // The first round warms the page cache and is not counted.
        const double o = vmq::bench::run_forked(ours).seconds;
        clean();
        const double p = vmq::bench::run_forked(peer).seconds;
        clean();
        const double s = vmq::bench::run_forked(peer_synced).seconds;
        clean();
        if (round == 0)
            continue;
        best_ours = std::min(best_ours, o);
        best_peer = std::min(best_peer, p);
        best_synced = std::min(best_synced, s);
    }
    std::printf("save_backup_2000_files_200MB: ratio=%.3f ours=%.3fs peer=%.3fs workers=%zu\n",
                best_ours / best_peer, best_ours, best_peer, workers);
    std::printf("save_backup_vs_synced: ratio=%.3f ours=%.3fs peer=%.3fs\n", best_ours / best_synced,
                best_ours, best_synced);
    return 0;
}
