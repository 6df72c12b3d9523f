#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence, the
// rule by which the updater decides whether a release is newer.

#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vmq {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre; // pre-release identifiers; build metadata is dropped
};

Result<SemanticVersion> parse_semver(std::string_view text);

// Negative, zero or positive as a precedes, equals or follows b.
int compare_semver(const SemanticVersion& a, const SemanticVersion& b);

} // namespace vmq
