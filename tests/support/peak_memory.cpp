/*
 * Reads the process's memory figures from Linux's /proc: the constructor notes the resident size,
 * and rise compares the later peak with it.
 */
#include "support/peak_memory.h"

#include "support/sanitizer.h"

#include <fstream>
#include <string>

namespace vmq::test {
namespace {

// A "Vm...:  N kB" line of the process's status, in bytes.
std::size_t status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

} // namespace

PeakMemory::PeakMemory() {
    // The temporary stream closes at the end of this statement, so the reset is written before
    // VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_bytes("VmRSS");
}

std::size_t PeakMemory::rise() const {
    if (kAddressSanitizer || kThreadSanitizer)
        return 0;
    const std::size_t peak = status_bytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
}

} // namespace vmq::test
