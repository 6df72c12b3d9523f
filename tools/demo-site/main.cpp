// demo-site: the fake site with a demo catalogue on 127.0.0.1, for trying the
// launcher by hand (build it with VMQ_SITE_ORIGIN=http://127.0.0.1:PORT).

#include "demo_catalogue.h"
#include "demo_faults.h"
#include "demo_games.h"
#include "demo_release.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <vector>

namespace {

// Printed to stderr when parse refuses the arguments; keep it in step with the options that parse
// knows.
const char* const usage = "usage: demo-site [--port N] [--approve-on-poll] [--games DIR [--oldest]]\n"
                          "                 [--release PACKAGE --release-version VERSION]\n"
                          "                 [--bundle-rate BYTES]\n"
                          "Serves the demo site on 127.0.0.1 (port 0 or none: any free port) until\n"
                          "interrupted. Pairing codes are approved by opening the pairing page,\n"
                          "or at their first poll with --approve-on-poll; the token \"demo-token\"\n"
                          "works without pairing.\n"
                          "--games DIR publishes the games that tools/demo-site/make_demo_games.py wrote\n"
                          "into DIR (their files, patches and sprite manifests), each at its newest\n"
                          "version, or at its oldest with --oldest. While it runs,\n"
                          "  POST /demo/publish?slug=SLUG&version=VERSION\n"
                          "publishes another version of a game (the library follows): answers 200, or\n"
                          "404 for an unknown game or version.\n"
                          "  POST /demo/fault?endpoint=/library&mode=hang\n"
                          "makes an endpoint under the REST base (\"*\": all) hang, or with mode slow\n"
                          "(&ms=N), 500, 503, 401, cut, malformed or drop fail that way; mode normal\n"
                          "sets it back, POST /demo/fault?reset sets all back.\n"
                          "--release serves a launcher release of VERSION for this platform: the package\n"
                          "PACKAGE (a .tar.gz of the launcher's folder) with its minisign signature in\n"
                          "PACKAGE.minisig.\n"
                          "--bundle-rate sends game bundles at about BYTES per second, so that an\n"
                          "install's progress can be watched.\n";

// The defaults are what the program does when started without arguments.
struct Options {
    // 0 lets the system choose a free port; the one in use is then read from site.origin().
    int port = 0;
    bool approve_on_poll = false;
    std::optional<std::string> games;
    bool oldest = false;
    std::optional<std::string> release;
    // Given together with release or not at all. parse sees to that, so main reads it without a
    // check of its own.
    std::optional<std::string> release_version;
    // 0 means no rate was asked for; parse refuses a 0 from the command line, so the two cannot be
    // confused.
    std::size_t bundle_rate = 0;
};

// Gives nullopt for anything unknown, incomplete or out of range. An option given twice keeps its
// last value.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option whose value is missing fails its own branch, falls through to the last one and
        // is refused there.
        const bool has_value = i + 1 < argc;
        if (arg == "--port" && has_value) {
            char* end = nullptr;
            // The increment also consumes the value, so the loop does not read it as an option.
            // strtol stops at the first character it cannot use, so "80x" leaves end at the "x"
            // and is refused.
            const long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535)
                return std::nullopt;
            o.port = static_cast<int>(value);
        } else if (arg == "--approve-on-poll") {
            o.approve_on_poll = true;
        } else if (arg == "--games" && has_value) {
            o.games = argv[++i];
        } else if (arg == "--oldest") {
            o.oldest = true;
        } else if (arg == "--release" && has_value) {
            o.release = argv[++i];
        } else if (arg == "--release-version" && has_value) {
            o.release_version = argv[++i];
        } else if (arg == "--bundle-rate" && has_value) {
            char* end = nullptr;
            const long long value = std::strtoll(argv[++i], &end, 10);
            if (*end != '\0' || value <= 0)
                return std::nullopt;
            o.bundle_rate = static_cast<std::size_t>(value);
        } else {
            return std::nullopt;
        }
    }
    // Comparing the two has_value() results catches one given without the other. --oldest has a
    // meaning only with --games.
    if (o.release.has_value() != o.release_version.has_value() || (o.oldest && !o.games))
        return std::nullopt;
    return o;
}

} // namespace

// Exits with 2 for a bad command line, 1 when loading, starting or the release fails, and 0 after
// a stop signal.
int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Loaded before the signals are blocked, so Ctrl-C still ends a long load at once, and a bad
    // folder is reported before any site exists.
    std::vector<vmq::demo::DemoGameFiles> games;
    if (options->games) {
        auto loaded = vmq::demo::load_demo_games(*options->games);
        if (!loaded.ok()) {
            std::fprintf(stderr, "demo-site: %s\n", loaded.error().c_str());
            return 1;
        }
        games = std::move(*loaded);
    }

    // Block the stop signals before the server's threads start, then wait for one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // New threads inherit this mask. Were a server thread to leave these signals unblocked, one
    // could be delivered there and end the process, instead of waiting for sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        vmq::test::FakeSite site(options->port);
        // The publisher shares the file store with the routes that serve from it. The origin is
        // taken from the site, since port 0 is settled only there.
        auto publisher = std::make_shared<vmq::demo::DemoPublisher>(
            std::move(games), vmq::test::add_game_routes(site), site.origin());
        // The order matters: publishing first lets demo_site_data list the published versions from
        // the start, and attaching afterwards lets later switches rewrite the libraries. Without
        // --games the list is empty, nothing is published and the catalogue's own versions show.
        publisher->publish_all(options->oldest);
        vmq::test::SiteData data = vmq::demo::demo_site_data(site.origin(), publisher->publication());
        data.approve_on_poll = options->approve_on_poll;
        publisher->attach(vmq::test::add_site_routes(site, std::move(data)));
        vmq::demo::add_demo_game_routes(site, publisher);
        vmq::demo::add_demo_art_routes(site);
        vmq::demo::add_demo_fault_routes(site);
        // The slow sending is set as a fault, through the same set_fault that POST /demo/fault
        // uses.
        if (options->bundle_rate > 0)
            site.set_fault("POST", vmq::test::api_path("/bundle"),
                           vmq::test::Fault{.rate = options->bundle_rate});
        if (options->release) {
            auto served = vmq::demo::add_demo_release(site, *options->release, *options->release_version);
            if (!served.ok()) {
                std::fprintf(stderr, "demo-site: %s\n", served.error().c_str());
                return 1;
            }
        }
        // Printed once every route is in place, and flushed because output to a pipe is held back
        // otherwise; a script can wait for this line and read the port from it.
        std::printf("demo-site listening on %s\n", site.origin().c_str());
        std::fflush(stdout);
        int signal = 0;
        // A signal that came during the set-up is still pending and is taken here at once. Leaving
        // the try block then destroys the publisher and the site before main returns.
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-site: %s\n", e.what());
        return 1;
    }
    return 0;
}
