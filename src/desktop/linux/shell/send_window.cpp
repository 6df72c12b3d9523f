#include "desktop/linux/shell/send_window.h"

#include <algorithm>
#include <utility>

namespace vmq::webview {

SendWindow::SendWindow(std::uint64_t budget, Probe probe)
    : budget_(std::max<std::uint64_t>(budget, 4)), probe_step_(budget_ / 4), probe_(std::move(probe)) {}

bool SendWindow::open() {
    if (in_flight() < budget_)
        return true;
    // Closed: make sure a probe covers the last bytes, or nothing would open it.
    if (probed_ < handed_)
        probe();
    return false;
}

void SendWindow::handed(std::uint64_t n) {
    handed_ += n;
    if (handed_ - probed_ >= probe_step_)
        probe();
}

void SendWindow::probe() {
    const std::uint64_t covers = handed_;
    probed_ = covers;
    // A window that went with its view while a probe was out has nobody to tell.
    probe_([window = weak_from_this(), covers] {
        if (const auto self = window.lock())
            self->arrived_ = std::max(self->arrived_, covers);
    });
}

} // namespace vmq::webview
