#include "engine/archive_install.h"

#include "api/site_api.h"
#include "api/site_call.h"
#include "common/safe_path.h"
#include "engine/delivered_files.h"
#include "engine/download.h"
#include "engine/install_folder.h"
#include "engine/markers.h"
#include "engine/zip_extract.h"

#include <algorithm>
#include <functional>
#include <system_error>

namespace vmq {
namespace {

void emit_download_progress(const InstallJob& job, std::uint64_t done, std::uint64_t total) {
    emit_install_progress(job.emitter, done, total, "Downloading…");
}

Result<std::string> signed_url(const InstallJob& job, const FileEntry& entry) {
    auto signed_urls = site_result(
        job, sign_paths(job.api_base, job.token, job.slug, job.platform, {entry.path}, site_control(job)));
    if (!signed_urls.ok())
        return signed_urls.err();
    const auto url = signed_urls.value().urls.find(entry.path);
    if (url == signed_urls.value().urls.end())
        return fail("no url");
    return url->second;
}

// The entry's download with a total and per-4 MiB progress; resumes a part file.
// `before_publish` runs before it takes its name.
Result<void> download_entry(const InstallJob& job, const FileEntry& entry, const std::string& url,
                            const std::filesystem::path& target, const std::filesystem::path& relative,
                            std::function<Result<void>()> before_publish) {
    DownloadJob download{url, target, entry.sha256, entry.size, job.client, job.cancel, job.tracker};
    download.staging = job.staging;
    download.part = StagingFolder::download_name(entry.path);
    download.folder = job.install;
    download.relative = relative;
    download.before_publish = std::move(before_publish);
    auto fetched = download_file(download, true,
                                 [&](std::uint64_t done) { emit_download_progress(job, done, entry.size); });
    if (!fetched.ok())
        return fetched.err();
    return ok();
}

// Signs and downloads the manifest's one entry into the folder (its part file
// in the staging folder, install_folder.h); answers where it landed.
// `game_file`: the entry is a file of the game, whose arrival changes the
// folder's files; an archive only does so when it takes the name of a file there.
Result<std::filesystem::path> fetch_entry(const InstallJob& job, const FileEntry& entry,
                                          const std::string& unsafe_text, bool game_file) {
    if (Result<void> recorded = record_delivery(job, paths_written(job.folder, {entry})); !recorded.ok())
        return recorded.err();
    emit_download_progress(job, 0, entry.size);
    auto url = signed_url(job, entry);
    if (!url.ok())
        return url.err();
    const auto target = safe_join(job.folder, entry.path);
    const auto relative = safe_join(std::filesystem::path(), entry.path);
    if (!target || !relative)
        return fail(unsafe_text);
    std::function<Result<void>()> before_publish = [&job, game_file, at = *target]() -> Result<void> {
        std::error_code ec;
        if (!game_file && !std::filesystem::exists(std::filesystem::symlink_status(at, ec)))
            return ok();
        return mark_change(job);
    };
    if (auto fetched = download_entry(job, entry, url.value(), *target, *relative, std::move(before_publish));
        !fetched.ok())
        return fetched.err();
    return *target;
}

// A member is refused when it would write one of the launcher's names, or the
// archive itself, which is read while members are written and removed after.
zip::MemberCheck member_check(const std::filesystem::path& folder, const std::filesystem::path& archive) {
    return [folder, archive](std::string_view path) -> Result<void> {
        if (Result<void> refused = refuse_launcher_names(path, PathSource::archive); !refused.ok())
            return refused;
        const std::optional<std::filesystem::path> target = safe_join(folder, path);
        if (target && *target == archive)
            return fail(
                "The game's archive holds \"" + std::string(path) +
                "\", the name of the archive itself in the install folder; nothing of it was extracted.");
        return ok();
    };
}

// Both markers name `files`, and the delivered record becomes `delivered` (what
// this version placed): a file an earlier version delivered under another name is
// no longer counted against the game (Verify would find it beyond the version for
// good).
Result<std::string> write_markers(const InstallJob& job, const Manifest& manifest,
                                  const std::vector<FileEntry>& files, std::vector<std::string> delivered) {
    if (auto written = write_installed_marker(job.folder, files); !written.ok())
        return written.err();
    if (auto written = write_game_marker(job.folder, job.slug, manifest.version, job.platform, files);
        !written.ok())
        return written.err();
    const std::optional<DeliveredFiles> record = read_delivered_files(job.folder);
    // Losing this record only means that a later update removes fewer files.
    (void)write_delivered_files(job.folder,
                                {std::move(delivered), record ? record->made_folders : job.made_folders});
    return manifest.version;
}

// The members as the markers list them, each with the hash of the bytes written.
std::vector<FileEntry> extracted_entries(std::vector<zip::ExtractedFile> extracted) {
    std::sort(extracted.begin(), extracted.end(),
              [](const zip::ExtractedFile& a, const zip::ExtractedFile& b) { return a.path < b.path; });
    std::vector<FileEntry> files;
    files.reserve(extracted.size());
    for (zip::ExtractedFile& file : extracted)
        files.push_back({std::move(file.path), file.size, std::move(file.sha256), std::nullopt});
    return files;
}

} // namespace

Result<std::string> install_archive(const InstallJob& job, const Manifest& manifest) {
    if (manifest.files.empty())
        return fail("archive manifest has no file");
    const FileEntry& archive = manifest.files.front();
    const auto target = fetch_entry(job, archive, "unsafe archive path " + archive.path, false);
    if (!target.ok())
        return target.err();

    emit_install_progress(job.emitter, archive.size, archive.size, "Extracting…");
    set_phase(job.tracker, "extracting");
    const zip::MemberCheck check = member_check(job.folder, target.value());
    Result<std::vector<std::string>> members = zip::archive_member_paths(target.value(), job.folder, check);
    if (!members.ok())
        return members.err();
    if (Result<void> recorded = record_delivery(job, members.value()); !recorded.ok())
        return recorded.err();
    if (Result<void> marked = mark_change(job); !marked.ok())
        return marked.err();
    std::vector<zip::ExtractedFile> written;
    if (auto extracted = zip::extract_archive(target.value(), job.folder, check, &written); !extracted.ok())
        return extracted.err();
    std::error_code ec;
    std::filesystem::remove(target.value(), ec);

    set_phase(job.tracker, "finalizing");
    // The members with the hashes of what was written, so that Verify can prove
    // the folder whole (and clear a mark) without the site.
    return write_markers(job, manifest, extracted_entries(std::move(written)), std::move(members).value());
}

Result<std::string> install_single_file(const InstallJob& job, const Manifest& manifest) {
    if (manifest.files.empty())
        return fail("file manifest has no entry");
    const FileEntry& file = manifest.files.front();
    if (auto fetched = fetch_entry(job, file, "unsafe path", true); !fetched.ok())
        return fetched.err();

    emit_install_progress(job.emitter, file.size, file.size, "");
    set_phase(job.tracker, "finalizing");
    return write_markers(job, manifest, {file}, {file.path});
}

} // namespace vmq
