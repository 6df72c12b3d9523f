#include "core/app_state.h"

namespace vmq {

std::string game_key(std::string_view slug, std::string_view platform) {
    std::string key;
    key.reserve(slug.size() + 1 + platform.size());
    key.append(slug);
    key.push_back('|');
    key.append(platform);
    return key;
}

} // namespace vmq
