// A stand-in launcher for the end-to-end update test. It prints its version, and
// with "--update API_BASE KEY" updates its own install folder and restarts into
// the new copy with the same arguments, as the launcher does.

#include "update/install_location.h"
#include "update/swap.h"
#include "update/updater.h"

#include <cstdio>
#include <mutex>
#include <string>

int main(int argc, char** argv) {
    std::printf("version %s\n", VMQ_PROBE_VERSION);
    std::fflush(stdout);
    if (argc != 4 || std::string(argv[1]) != "--update") {
        return 0;
    }
    auto exe = vmq::running_executable();
    if (!exe.ok()) {
        std::printf("error: %s\n", exe.error().c_str());
        return 1;
    }
    vmq::UpdaterSettings settings;
    settings.api_base = argv[2];
    settings.pubkey = argv[3];
    settings.current_version = VMQ_PROBE_VERSION;
    settings.install_dir = exe.value().parent_path();
    settings.executable_name = exe.value().filename().string();
    std::mutex one_at_a_time;
    auto installed = vmq::install_latest_release(settings, one_at_a_time);
    if (!installed.ok()) {
        std::printf("error: %s\n", installed.error().c_str());
        return 1;
    }
    if (!installed.value()) {
        std::printf("up to date\n");
        return 0;
    }
    auto restarted = vmq::restart_into(settings.install_dir / settings.executable_name);
    std::printf("error: %s\n", restarted.error().c_str());
    return 1;
}
