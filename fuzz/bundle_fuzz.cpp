// The bundle stream reader on arbitrary bytes, fed in chunks whose size the first
// byte picks, writing into a fresh folder. Whatever the stream holds, nothing may
// appear beside that folder. One path ("a") is requested, so that hash checks and
// the missing-file check run too.

#include "engine/bundle.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& work_root() {
    static const fs::path root = [] {
        std::string tmpl = (fs::temp_directory_path() / "vmq-bundle-fuzz.XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        return fs::path(tmpl);
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t chunk = 1 + data[0] % 64;
    const fs::path folder = work_root() / "install";
    fs::remove_all(work_root());
    fs::create_directories(folder);

    const std::atomic<bool> cancel{false};
    const std::vector<vmq::BundleRequest> requested = {{"a", std::string(64, '0')}};
    vmq::BundleWriter writer(folder, requested, 0, &cancel, {});
    const std::span<const unsigned char> stream(data + 1, size - 1);
    for (size_t at = 0; at < stream.size() && !writer.ended(); at += chunk) {
        if (!writer.feed(stream.subspan(at, std::min(chunk, stream.size() - at))).ok())
            break;
    }
    (void)writer.finish();

    for (const auto& entry : fs::directory_iterator(work_root())) {
        if (entry.path() != folder)
            __builtin_trap();
    }
    return 0;
}
