#pragma once
// The names the launcher keeps for itself in and beside an install folder, and
// the one check by which every path that comes from the site (a manifest entry, a
// bundle record, a zip member) is refused when it would write one of them. The
// check runs before anything of that source is written, so a file under one of
// these names in an install folder was put there by the launcher (or by a local
// program), never by a site: a record the install reads back, a marker the scan
// adopts and a record a discard follows are the launcher's own.
//
// The launcher's names, at any level of a path:
// - every name that begins with ".vmq-": the markers, the delivered record and the
//   unfinished-update record (markers.h), the "<name>.tmp" files they are written
//   through, and the short staging and aside names (staging_names.h,
//   install_removal.h) used where the long ones would not fit;
// - ".<folder>.vmq-removing", the name an install folder has while it is removed.
// A game's own "<file>.part" is not among them: staging names are planned around
// the files of the game (staging_names.h), so no game file is ever one.

#include "common/result.h"
#include "records/install_manifest.h"

#include <string_view>

namespace vmq {

// Whether one level of a path (a file or folder name) is one of the launcher's.
bool is_launcher_name(std::string_view name);

// Whether any level of a relative path, split as safe_join splits it (at "/" and
// "\", empty and "." parts skipped), is one of the launcher's names.
bool names_launcher_file(std::string_view path);

// Whether a name is a short staging name (staging_names.h): ".vmq-", 32 lowercase
// hex digits, optionally "." and a number, then ".part" or ".delta.part".
bool is_short_staging_name(std::string_view name);

// Whether a path the launcher recorded as delivered names one of its files that it
// never delivers: any level a launcher name, but a short staging name at the last
// level (those the launcher does record, as the names it writes a file under).
bool names_launcher_record(std::string_view path);

enum class PathSource { manifest, bundle, archive };

// Refuses `path` when names_launcher_file holds, with a text that names the path
// and where it came from.
Result<void> refuse_launcher_names(std::string_view path, PathSource source);

// Refuses the manifest when an entry that its distribution installs names a
// launcher file: the first entry for "file" and "archive", every entry else.
Result<void> refuse_launcher_names(const Manifest& manifest);

} // namespace vmq
