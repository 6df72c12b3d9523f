/*
 * Holds the list of waiting installs in AppState and converts between its WaitingInstall entries
 * and the InstallInProgress form that callers exchange. Each function touches the list only under
 * its mutex, and a reader gets a copy. A replacement overwrites whatever note_repair_due appended
 * earlier, so such a repair stays only if the new list carries it too.
 */
#include "commands/waiting_installs.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace vmq {

void set_waiting_installs(AppState& state, std::vector<InstallInProgress> items) {
    std::vector<WaitingInstall> waiting;
    for (InstallInProgress& item : items) {
        if (item.slug.empty() || item.platform.empty() || item.install_dir.empty())
            continue;
        waiting.push_back(
            WaitingInstall{std::move(item.slug), std::move(item.platform), std::move(item.install_dir)});
    }
    // The new list is built before the lock is taken, so the mutex is held only for the move.
    std::lock_guard lock(state.waiting_installs.mutex);
    state.waiting_installs.value = std::move(waiting);
}

std::vector<InstallInProgress> waiting_installs(AppState& state) {
    std::vector<InstallInProgress> found;
    std::lock_guard lock(state.waiting_installs.mutex);
    for (const WaitingInstall& item : state.waiting_installs.value)
        found.push_back(InstallInProgress{item.slug, item.platform, item.folder});
    return found;
}

void note_repair_due(AppState& state, const std::string& slug, const std::string& platform,
                     const std::string& folder) {
    std::lock_guard lock(state.waiting_installs.mutex);
    std::vector<WaitingInstall>& waiting = state.waiting_installs.value;
    // Slug and platform alone identify a waiting game: a repair naming another folder is not
    // added, and the entry keeps its own.
    const bool waits = std::any_of(waiting.begin(), waiting.end(), [&](const WaitingInstall& item) {
        return item.slug == slug && item.platform == platform;
    });
    if (!waits)
        waiting.push_back(WaitingInstall{slug, platform, folder});
}

} // namespace vmq
