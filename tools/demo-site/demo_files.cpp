/*
 * Reads a whole file and folds both ways of failing, a read error and an absent file, into one
 * error.
 */
#include "demo_files.h"

#include "common/file_io.h"

namespace vmq::demo {

Result<std::string> read_existing_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes.ok())
        return fail(path.string() + ": " + bytes.error());
    if (!bytes->has_value())
        return fail(path.string() + ": no such file");
    return std::move(**bytes);
}

} // namespace vmq::demo
