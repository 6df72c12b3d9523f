#pragma once
// A JSON document that is one object of texts, such as "sprite-roots.json".

#include "common/result.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vmq {

using TextMap = std::unordered_map<std::string, std::string>;

// One object whose every value is a text; a repeated key keeps its last value.
Result<TextMap> text_map_from_json(std::string_view bytes);

} // namespace vmq
