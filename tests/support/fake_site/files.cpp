/*
 * Holds named files in memory and serves them under /files/, with support for resuming from an
 * offset. The route asks the store for a copy of the file, so the reply is built without the lock
 * and a later put() cannot change it halfway. Depending on the Range header it then sends the
 * whole file, its tail or a 416.
 */
#include "fake_site/files.h"

#include <charconv>
#include <httplib.h>
#include <string_view>

namespace vmq::test {
namespace {

// The start of an open "bytes=N-" range; other forms are served whole, as many
// hosts do with range forms they do not support.
std::optional<std::size_t> range_start(const std::optional<std::string>& header) {
    constexpr std::string_view prefix = "bytes=";
    // The test for the final '-' also protects the subtraction below: the shortest header to pass
    // is "bytes=-", which leaves zero digits and is refused later. "bytes=100-" gives 100, while
    // "bytes=0-99" is turned away here.
    if (!header || header->rfind(prefix, 0) != 0 || header->back() != '-')
        return std::nullopt;
    const std::string_view digits(header->data() + prefix.size(), header->size() - prefix.size() - 1);
    std::size_t start = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return start;
}

} // namespace

void FileStore::put(const std::string& name, std::string bytes, bool ignore_range) {
    std::lock_guard lock(mutex_);
    files_[name] = File{std::move(bytes), ignore_range};
}

std::optional<FileStore::File> FileStore::get(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(name);
    if (it == files_.end())
        return std::nullopt;
    return it->second;
}

std::string file_path(const std::string& name) {
    return "/files/" + name;
}

void add_file_routes(FakeSite& site, std::shared_ptr<FileStore> files) {
    site.route("GET", "/files/(.+)", [files](const Call& call) {
        auto file = files->get(call.match[1]);
        if (!file)
            return Reply::text("no such file", 404);
        // The range is answered here; the HTTP library must not slice the body again.
        const_cast<httplib::Request&>(call.http).ranges.clear();
        const auto start = file->ignore_range ? std::nullopt : range_start(call.header("Range"));
        const std::size_t size = file->bytes.size();
        if (!start)
            return Reply::bytes(std::move(file->bytes));
        // An offset equal to the size has nothing left to send, so an empty file answers 416 even
        // to "bytes=0-". Past this check size is at least 1 and size - 1 cannot wrap: for 1000
        // bytes and an offset of 400 the header reads "bytes 400-999/1000".
        if (*start >= size) {
            Reply reply = Reply::bytes("", 416);
            reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return reply;
        }
        Reply reply = Reply::bytes(file->bytes.substr(*start), 206);
        reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                        std::to_string(size - 1) + "/" +
                                                        std::to_string(size));
        return reply;
    });
}

} // namespace vmq::test
