#pragma once
// A game's slug is any text the site gives it; commands take it as it is (it
// travels as a query value, and save stores and caches are named by digests of
// it). Only where a slug may become the name of a folder (the pages build an
// install folder as <root>/<slug>/<platform>) must it be one plain folder name:
// not empty, not "." or "..", without "/", "\" or a control character, and at
// most 255 bytes, the longest name a file system takes.

#include "common/result.h"

#include <string_view>

namespace vmq {

inline constexpr std::string_view unsafe_folder_slug_text =
    "This game's name on the site cannot be the name of a folder (it is empty, \".\" or \"..\", "
    "longer than 255 bytes, or holds \"/\", \"\\\" or a control character), so the launcher does not "
    "install it.";

bool is_folder_name_slug(std::string_view slug);

// Fails with unsafe_folder_slug_text for a slug that is no plain folder name.
Result<void> check_folder_name_slug(std::string_view slug);

} // namespace vmq
