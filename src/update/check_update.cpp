/*
 * Fetches the latest release document and reduces it to an UpdateInfo. Each stage needs the one
 * before it: a reply, then an acceptable status, then a readable body, and only then the version
 * comparison.
 */
#include "update/check_update.h"

#include "api/site_api.h"

namespace vmq {

Result<UpdateInfo> check_for_update(std::string_view api_base, std::string_view current_version,
                                    const std::string& mode) {
    UpdateInfo none;
    none.mode = mode;
    auto reply = fetch_launcher_latest(api_base);
    if (!reply.ok()) {
        return fail(reply.failure().message());
    }
    int status = reply->head.status;
    // No content, or no release document at all: nothing has been published yet.
    if (status == 204 || status == 404) {
        return none;
    }
    if (status < 200 || status > 299) {
        return fail(status_error(reply->head).message());
    }
    auto release = read_release(reply->body, update_platform_key);
    if (!release.ok()) {
        return fail(decode_error().message());
    }
    if (!offers_newer(release.value(), current_version)) {
        return none;
    }
    const LatestManifest& manifest = release->manifest;
    UpdateInfo info;
    info.update_available = true;
    info.version = manifest.version;
    info.notes = manifest.notes;
    info.mode = mode;
    // The address comes from the manifest's portable map, not from release->package, whose failure
    // is not looked at here. An update can therefore be reported while download_url keeps its
    // default.
    auto portable = manifest.portable.find(std::string(update_platform_key));
    if (portable != manifest.portable.end()) {
        info.download_url = portable->second;
    }
    return info;
}

} // namespace vmq
