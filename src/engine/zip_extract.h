#pragma once
// Extraction of a whole zip archive into a folder.

#include "common/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vmq::zip {

// A caller's own refusal of a member by the path it would be written to, below
// the folder ("/" separated, a leading "./" dropped): its failure refuses the
// whole archive.
using MemberCheck = std::function<Result<void>(std::string_view path)>;

// A file member as extracted: its path below the folder ("/" separated), and the
// size and SHA-256 of the bytes written, taken while they were written.
struct ExtractedFile {
    std::string path;
    std::uint64_t size = 0;
    std::string sha256;
};

// Extracts every member into `folder`, creating folders and replacing files of
// the same name. A Unix mode stored for a member is kept without its set-id
// bits; a member without one keeps the mode of the file it replaces, or gets
// execute bits when it starts like a program. A leading "./" of a name is
// dropped. Every member is checked before anything is written: an unsafe name,
// a name too long for the folder, a link member, an encrypted member or an
// unknown method refuses the whole archive, and so does a member that `check`
// refuses. Nothing is ever written through a link already on disk. `written`,
// when given, gets each file member as extracted (the last of a repeated name).
Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                             const MemberCheck& check = {}, std::vector<ExtractedFile>* written = nullptr);

// The same over an archive held in memory.
Result<void> extract_bytes(std::span<const unsigned char> archive, const std::filesystem::path& folder,
                           const MemberCheck& check = {}, std::vector<ExtractedFile>* written = nullptr);

// The paths below `folder` that extract_archive would write there (files and
// folders, "/" separated), read from the archive's directory alone; fails as
// extraction would on an archive it refuses.
Result<std::vector<std::string>> archive_member_paths(const std::filesystem::path& archive,
                                                      const std::filesystem::path& folder,
                                                      const MemberCheck& check = {});

} // namespace vmq::zip
