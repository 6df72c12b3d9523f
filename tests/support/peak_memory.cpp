#include "support/peak_memory.h"

#include <fstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VMQ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VMQ_ADDRESS_SANITIZER 1
#endif
#endif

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
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_bytes("VmRSS");
}

std::size_t PeakMemory::rise() const {
#ifdef VMQ_ADDRESS_SANITIZER
    return 0;
#else
    const std::size_t peak = status_bytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
#endif
}

} // namespace vmq::test
