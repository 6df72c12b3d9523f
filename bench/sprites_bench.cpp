// Times 500 sprite:// requests through serve_sprite_request against a game whose
// images.rpa holds 10,000 members, and the same 500 files served loose from a
// sprite folder through the same handler (the peer).
//
//   sprites_bench ARCHIVE_DATA LOOSE_DATA REQUESTS
//
// Each timed run starts with an empty index cache, as when the sprite viewer opens
// a game, so the archive side pays for decoding the index once. Prints
// "sprite-requests: ratio=R ours=X peer=Y" (R = archive / loose; milliseconds per
// 500 requests, best of several runs after a warm-up), the same with the cache
// already warm, and the time of decoding the whole index for every request.

#include "rpa/archive_index_cache.h"
#include "sprites/sprite_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> read_lines(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// An answer with its body read out of its file, as the window sends it.
struct Answer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

Answer serve(const vmq::App& app, const std::string& uri, vmq::ArchiveIndexCache& cache) {
    vmq::SchemeResponse r = vmq::serve_sprite_request(app, {"GET", uri, {}, {}}, cache);
    Answer answer{r.status, std::move(r.headers), std::move(r.body)};
    if (r.file) {
        answer.body.resize(static_cast<std::size_t>(r.file->size()));
        for (std::size_t at = 0; at < answer.body.size();) {
            const auto n = vmq::read_file_body(*r.file, at, std::span(answer.body).subspan(at));
            if (!n.ok() || n.value() == 0) {
                answer.status = -1;
                break;
            }
            at += n.value();
        }
    }
    return answer;
}

std::vector<Answer> serve_all(const vmq::App& app, const std::vector<std::string>& requests,
                              vmq::ArchiveIndexCache& cache) {
    std::vector<Answer> answers;
    answers.reserve(requests.size());
    for (const std::string& uri : requests)
        answers.push_back(serve(app, uri, cache));
    return answers;
}

// Milliseconds for all requests; with fresh_cache, each run starts with an empty cache.
double best_ms(const vmq::App& app, const std::vector<std::string>& requests, bool fresh_cache) {
    vmq::ArchiveIndexCache warm;
    serve_all(app, requests, warm);
    double best = 1e300;
    for (int run = 0; run < 9; ++run) {
        vmq::ArchiveIndexCache fresh;
        vmq::ArchiveIndexCache& cache = fresh_cache ? fresh : warm;
        const auto start = Clock::now();
        const auto answers = serve_all(app, requests, cache);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        best = std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sprites_bench ARCHIVE_DATA LOOSE_DATA REQUESTS\n");
        return 2;
    }
    vmq::App archive_app;
    archive_app.data_dir = argv[1];
    vmq::App loose_app;
    loose_app.data_dir = argv[2];
    const std::vector<std::string> requests = read_lines(argv[3]);

    // Both sides must give the same answers before their times mean anything.
    vmq::ArchiveIndexCache check_cache;
    const auto from_archive = serve_all(archive_app, requests, check_cache);
    const auto from_loose = serve_all(loose_app, requests, check_cache);
    for (size_t i = 0; i < requests.size(); ++i) {
        if (from_archive[i].status != 200 || from_archive[i].body != from_loose[i].body ||
            from_archive[i].headers != from_loose[i].headers) {
            std::fprintf(stderr, "the two sides answer %s differently\n", requests[i].c_str());
            return 1;
        }
    }

    const double cold = best_ms(archive_app, requests, true);
    const double warm = best_ms(archive_app, requests, false);
    const double loose = best_ms(loose_app, requests, false);
    std::printf("sprite-requests: ratio=%.3f ours=%.2fms peer=%.2fms (%zu requests, index decoded once)\n",
                cold / loose, cold, loose, requests.size());
    std::printf("sprite-requests-warm: ratio=%.3f ours=%.2fms peer=%.2fms\n", warm / loose, warm, loose);

    // Without the cache: the whole index decoded again for every request.
    const auto start = Clock::now();
    for (const std::string& uri : requests) {
        vmq::ArchiveIndexCache per_request;
        serve(archive_app, uri, per_request);
    }
    const double uncached = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("sprite-requests-uncached: ratio=%.1f ours=%.2fms peer=%.2fms\n", uncached / loose, uncached,
                loose);
    return 0;
}
