// demo-site: the fake site with a demo catalogue on 127.0.0.1, for trying the
// launcher by hand (build it with VMQ_SITE_ORIGIN=http://127.0.0.1:PORT).

#include "demo_catalogue.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>
#include <signal.h>
#include <string>

namespace {

const char* const usage = "usage: demo-site [--port N] [--approve-on-poll]\n"
                          "Serves the demo site on 127.0.0.1 (port 0 or none: any free port) until\n"
                          "interrupted. Pairing codes are approved by opening the pairing page,\n"
                          "or at their first poll with --approve-on-poll.\n";

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    bool approve_on_poll = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || value < 0 || value > 65535) {
                std::fputs(usage, stderr);
                return 2;
            }
            port = static_cast<int>(value);
            continue;
        }
        if (arg == "--approve-on-poll") {
            approve_on_poll = true;
            continue;
        }
        std::fputs(usage, stderr);
        return 2;
    }

    // Block the stop signals before the server's threads start, then wait for one.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        vmq::test::FakeSite site(port);
        vmq::test::SiteData data = vmq::demo::demo_site_data(site.origin());
        data.approve_on_poll = approve_on_poll;
        vmq::test::add_site_routes(site, std::move(data));
        vmq::demo::add_demo_art_routes(site);
        std::printf("demo-site listening on %s\n", site.origin().c_str());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demo-site: %s\n", e.what());
        return 1;
    }
    return 0;
}
