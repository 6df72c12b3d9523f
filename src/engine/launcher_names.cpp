/*
 * Decides by text alone whether a name or path belongs to the launcher, and turns a match into an
 * error that quotes the path. The two path walks cut a path at either slash and put each level to
 * is_launcher_name; the record walk also lets a short staging name pass as the last level. The
 * manifest check runs its entries through the single-path check and returns the first refusal.
 * Nothing here touches the disk or keeps state.
 */
#include "engine/launcher_names.h"

#include <string>

namespace vmq {
namespace {

constexpr std::string_view kLauncherPrefix = ".vmq-";
constexpr std::string_view kRemovingSuffix = ".vmq-removing";
constexpr std::size_t kShortDigits = 32;

} // namespace

bool is_launcher_name(std::string_view name) {
    if (name.starts_with(kLauncherPrefix))
        return true;
    // The size test comes first, so front() is not reached for an empty name.
    return name.size() > kRemovingSuffix.size() && name.front() == '.' && name.ends_with(kRemovingSuffix);
}

bool is_short_staging_name(std::string_view name) {
    if (!name.starts_with(kLauncherPrefix))
        return false;
    name.remove_prefix(kLauncherPrefix.size());
    // Without this, a shorter name would pass the digit loop, as substr clamps, and remove_prefix
    // would then run past its end.
    if (name.size() < kShortDigits)
        return false;
    for (char c : name.substr(0, kShortDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    name.remove_prefix(kShortDigits);
    // The longer ending is tried first because it also ends with ".part"; cutting only that would
    // leave ".delta", which the number test below refuses.
    if (name.ends_with(".delta.part"))
        name.remove_suffix(std::string_view(".delta.part").size());
    else if (name.ends_with(".part"))
        name.remove_suffix(std::string_view(".part").size());
    else
        return false;
    if (name.empty())
        return true;
    // With the ending cut, ".7.part" leaves ".7", which passes; a lone "." does not.
    return name.size() > 1 && name.front() == '.' &&
           name.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

bool names_launcher_file(std::string_view path) {
    while (!path.empty()) {
        const std::size_t cut = path.find_first_of("/\\");
        const std::string_view level = path.substr(0, cut);
        if (is_launcher_name(level))
            return true;
        // An empty level, as in "a//b", matches no name and is passed over; a trailing slash
        // leaves nothing and ends the loop.
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return false;
}

bool names_launcher_record(std::string_view path) {
    while (!path.empty()) {
        const std::size_t cut = path.find_first_of("/\\");
        const std::string_view level = path.substr(0, cut);
        // Trailing slashes do not count as a further level: in "a/b/", "b" is still the last.
        const bool last = path.find_first_not_of("/\\", cut == std::string_view::npos ? path.size() : cut) ==
                          std::string_view::npos;
        // A short staging name with a level below it still counts as the launcher's.
        if (is_launcher_name(level) && !(last && is_short_staging_name(level)))
            return true;
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return false;
}

Result<void> refuse_launcher_names(std::string_view path, PathSource source) {
    if (!names_launcher_file(path))
        return ok();
    const std::string quoted = "\"" + std::string(path) + "\"";
    switch (source) {
    case PathSource::manifest:
        return fail(
            "The site's file list names " + quoted +
            ", a name the launcher keeps for its own files in an install folder; nothing was installed.");
    case PathSource::bundle:
        return fail("The bundle sends " + quoted +
                    ", a name the launcher keeps for its own files in an install folder.");
    case PathSource::archive:
        return fail("The game's archive holds " + quoted +
                    ", a name the launcher keeps for its own files in an install folder; nothing of it was "
                    "extracted.");
    }
    return ok();
}

Result<void> refuse_launcher_names(const Manifest& manifest) {
    // Entries after the first are not checked for these two distributions, so a launcher name
    // there does not refuse the manifest.
    const bool first_only = manifest.distribution == "file" || manifest.distribution == "archive";
    for (const FileEntry& entry : manifest.files) {
        if (Result<void> refused = refuse_launcher_names(entry.path, PathSource::manifest); !refused.ok())
            return refused;
        if (first_only)
            break;
    }
    return ok();
}

} // namespace vmq
