// safe_join on arbitrary text: whatever it accepts must stay under the base folder,
// one plain name per level, with no "." or ".." level and no drive prefix.

#include "common/safe_path.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path base = "/base/dir";
    const auto joined = vmq::safe_join(base, text);
    if (!joined)
        return 0;
    auto it = joined->begin();
    for (const auto& level : base) {
        if (it == joined->end() || *it != level)
            __builtin_trap();
        ++it;
    }
    if (it == joined->end() && *joined != base)
        __builtin_trap();
    for (; it != joined->end(); ++it) {
        const std::string name = it->string();
        const bool drive = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
        if (name.empty() || name == "." || name == ".." || drive ||
            name.find_first_of("/\\") != std::string::npos)
            __builtin_trap();
    }
    return 0;
}
