// Times zip extraction against `7zz x`, each in a child process of its own into a
// fresh folder, so that both pay for creating the same files.
//
//   zip_bench NAME ARCHIVE WORK_DIR
//
// Prints "NAME: ratio=R ours=X peer=Y" (R = ours / peer; times in seconds), the
// best of several runs after one warm-up of each, and checks that both sides
// produced the same tree.

#include "engine/zip_extract.h"
#include "forked_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double best_of(int runs, const fs::path& out, const std::function<int()>& body) {
    double best = 1e300;
    for (int i = 0; i <= runs; ++i) {
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();
        const double t = vmq::bench::run_forked(body).seconds;
        if (i > 0)
            best = std::min(best, t);
    }
    return best;
}

bool same_tree(const fs::path& a, const fs::path& b) {
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(a)) {
        if (!e.is_regular_file())
            continue;
        ++files;
        const fs::path other = b / fs::relative(e.path(), a);
        std::ifstream x(e.path(), std::ios::binary);
        std::ifstream y(other, std::ios::binary);
        if (!y || !std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y), {}))
            return false;
    }
    return files > 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zip_bench NAME ARCHIVE WORK_DIR\n");
        return 2;
    }
    const std::string name = argv[1];
    const fs::path archive = argv[2];
    const fs::path ours_dir = fs::path(argv[3]) / "ours";
    const fs::path peer_dir = fs::path(argv[3]) / "peer";
    const int runs = 3;

    const double ours = best_of(runs, ours_dir, [&] {
        vmq::Result<void> r = vmq::zip::extract_archive(archive, ours_dir);
        if (!r.ok())
            std::fprintf(stderr, "%s\n", r.error().c_str());
        return r.ok() ? 0 : 1;
    });
    const std::string out_flag = "-o" + peer_dir.string();
    const double peer = best_of(runs, peer_dir, [&] {
        if (!freopen("/dev/null", "w", stdout))
            return 1;
        ::execlp("7zz", "7zz", "x", "-y", out_flag.c_str(), archive.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    if (!same_tree(peer_dir, ours_dir)) {
        std::fprintf(stderr, "%s: the extracted trees differ\n", name.c_str());
        return 1;
    }
    std::printf("%s: ratio=%.3f ours=%.3f peer=%.3f\n", name.c_str(), ours / peer, ours, peer);
    return 0;
}
