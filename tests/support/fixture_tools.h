#pragma once
// Fixture bytes made by the real tools, so that the launcher is tested against
// what those tools write rather than against its own idea of the formats: delta
// patches by the zstd program and zips by Python's zipfile. Each writes its
// inputs and its output into `scratch` (made when missing), replacing what an
// earlier call left there.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vmq::test {

// The patch `zstd --patch-from` makes from `from` to `to`; the test fails when
// the program does.
std::string make_patch(const std::filesystem::path& scratch, const std::string& from, const std::string& to);

// A zip of (name, bytes) members in that order, each stored by ZipFile.writestr
// (a name ending in "/" is a folder entry); the test fails when Python does.
// A name may not hold a quote.
std::string make_zip(const std::filesystem::path& scratch,
                     const std::vector<std::pair<std::string, std::string>>& members);

} // namespace vmq::test
