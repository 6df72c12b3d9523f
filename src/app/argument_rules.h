#pragma once
// What the texts of a command's arguments may hold, by the argument's key, checked
// as each argument is decoded and before any body runs:
//   "text", "perspective", "json": free texts (a review, a document), taken as given;
//   every other key names something (a game's slug, a folder, a platform, a backup,
//   a version, an executable) and holds no control character (common/control_chars.h),
//   NUL above all: the file system would act on the name cut short at it. A slug
//   is otherwise any text; whether it may name a folder is the install commands'
//   check (core/game_slug.h).
// Every text inside the value counts, also the elements of a list.

#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// The cause when the value breaks its key's rule; none when it keeps it. A value
// that is not text (or a list of texts) is left to the type check.
std::optional<std::string> argument_rule_cause(std::string_view key, const json::Value& value);

} // namespace vmq
