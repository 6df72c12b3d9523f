/*
 * Compares the version text stored in an unpacked package with the version the release document
 * announced, and refuses the package when they differ.
 */
#include "update/package_version.h"

#include "common/file_io.h"

#include <string>

namespace vmq {
namespace {

// The result is a view into the argument, so that text must stay alive while it is used.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

Result<void> check_package_version(const std::filesystem::path& tree, std::string_view announced) {
    const std::string name(package_version_file);
    auto read = read_file(tree / name);
    if (!read.ok()) {
        return fail("Update package: cannot read its " + name + ": " + read.error());
    }
    // A successful read without a value means the file is absent, which gets its own message.
    if (!read.value()) {
        return fail("Update package: it holds no " + name + ", so its version cannot be checked");
    }
    const std::string_view stated = trimmed(*read.value());
    // This compares text, not precedence: "1.2.0" and "1.2.0+a" differ here even though semantic
    // versioning ranks them equal.
    if (stated != trimmed(announced)) {
        // Shown only when short: the file is the package's, not ours.
        const std::string shown = stated.size() <= 64 ? "\"" + std::string(stated) + "\"" : "another version";
        return fail("Update package: it is version " + shown + ", but the release document announces \"" +
                    std::string(trimmed(announced)) + "\"");
    }
    return ok();
}

} // namespace vmq
