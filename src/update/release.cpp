#include "update/release.h"

#include "json/codec.h"
#include "json/value.h"

namespace vmq {
namespace {

using json::Value;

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

} // namespace

Result<Release> read_release(std::string_view body, std::string_view platform_key) {
    auto doc = json::read_json<Value>(body);
    if (!doc.ok()) {
        return fail("Could not read the release document: " + doc.error());
    }
    const Value& root = doc.value();
    if (root.kind() != Value::Kind::object) {
        return fail("Could not read the release document: it is not a JSON object");
    }
    Release release;
    auto version = text_member(root, "version", "");
    if (!version.ok()) {
        return version.err();
    }
    release.version = std::move(version).value();
    if (const Value* date = root.find("pub_date"); date != nullptr && date->kind() == Value::Kind::string) {
        release.pub_date = date->as_string();
    }

    const Value* entry = &root;
    std::string where;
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
    release.url = std::move(url).value();
    release.signature = std::move(signature).value();
    return release;
}

} // namespace vmq
