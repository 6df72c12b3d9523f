/*
 * Turns the JSON release document into a Release and applies the newer-version rule to it. The
 * body is parsed twice: once into the manifest record and once into a generic tree, from which the
 * date and the platform's package are taken. Failing to parse fails the whole read, while a
 * missing or malformed package is stored in the result.
 */
#include "update/release.h"

#include "json/codec.h"
#include "json/value.h"
#include "update/version.h"

namespace vmq {
namespace {

using json::Value;

// `where` is a ready-made tail for the messages: empty at the top level, otherwise starting with a
// space, as in " of the platform linux-x86_64".
Result<std::string> text_member(const Value& object, std::string_view key, std::string_view where) {
    const Value* v = object.find(key);
    if (v == nullptr) {
        return fail("The release document lacks \"" + std::string(key) + "\"" + std::string(where));
    }
    if (v->kind() != Value::Kind::string) {
        return fail("The release document's \"" + std::string(key) + "\"" + std::string(where) +
                    " is not a text");
    }
    return v->as_string();
}

Result<ReleasePackage> package_of(const Value& root, std::string_view platform_key) {
    // Without "platforms" the entry stays the root, so the same member reads below serve both
    // layouts.
    const Value* entry = &root;
    std::string where;
    // Once "platforms" is present there is no way back to the top level: a platform it does not
    // list is an error even if the root has a "url".
    if (const Value* platforms = root.find("platforms"); platforms != nullptr) {
        if (platforms->kind() != Value::Kind::object) {
            return fail("The release document's \"platforms\" is not an object");
        }
        entry = platforms->find(platform_key);
        if (entry == nullptr) {
            return fail("The release has no package for the platform " + std::string(platform_key));
        }
        where = " of the platform " + std::string(platform_key);
        if (entry->kind() != Value::Kind::object) {
            return fail("The release document's entry" + where + " is not an object");
        }
    }
    auto url = text_member(*entry, "url", where);
    if (!url.ok()) {
        return url.err();
    }
    auto signature = text_member(*entry, "signature", where);
    if (!signature.ok()) {
        return signature.err();
    }
    ReleasePackage package{std::move(url).value(), std::move(signature).value(), std::nullopt};
    // Any other "size" is not this key's meaning: the cap bounds that package.
    if (const Value* size = entry->find("size"); size != nullptr && size->kind() == Value::Kind::u64) {
        package.size = size->as_u64();
    }
    return package;
}

} // namespace

Result<Release> read_release(std::string_view body, std::string_view platform_key) {
    auto manifest = latest_manifest_from_json(body);
    if (!manifest.ok()) {
        return fail("Could not read the release document: " + manifest.error());
    }
    // The record reader took an object or an array; only the object form names a package.
    auto doc = json::read_json<Value>(body);
    if (!doc.ok()) {
        return fail("Could not read the release document: " + doc.error());
    }
    Release release;
    release.manifest = std::move(manifest).value();
    const Value& root = doc.value();
    if (root.kind() != Value::Kind::object) {
        // Only the package fails here; the version and notes stay usable, so the update check can
        // still answer.
        release.package = fail("The release document is not a JSON object, so it names no package");
        return release;
    }
    // The date is optional, so one of another type is left out instead of failing the read.
    if (const Value* date = root.find("pub_date"); date != nullptr && date->kind() == Value::Kind::string) {
        release.pub_date = date->as_string();
    }
    release.package = package_of(root, platform_key);
    return release;
}

bool offers_newer(const Release& release, std::string_view current_version) {
    return is_newer_version(current_version, release.manifest.version);
}

} // namespace vmq
