/*
 * Writes the inputs to scratch files, runs an outside program on them through the shell and
 * returns the bytes of the file it made. Both functions use fixed file names, so concurrent calls
 * need separate scratch folders.
 */
#include "support/fixture_tools.h"

#include "support/test_files.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace vmq::test {

namespace fs = std::filesystem;

std::string make_patch(const fs::path& scratch, const std::string& from, const std::string& to) {
    write_file(scratch / "old", from);
    write_file(scratch / "new", to);
    const std::string cmd = "zstd -q -f --patch-from=" + (scratch / "old").string() + " " +
                            (scratch / "new").string() + " -o " + (scratch / "patch").string();
    // EXPECT records a failure and carries on, so the read below runs even then.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(scratch / "patch");
}

std::string make_zip(const fs::path& scratch,
                     const std::vector<std::pair<std::string, std::string>>& members) {
    // The bytes go through files, so that any byte reaches the zip as it is.
    std::string list = "[";
    for (std::size_t i = 0; i < members.size(); ++i) {
        // Named by index, so that slashes in a member's name do not affect the scratch path.
        const fs::path bytes = scratch / ("member-" + std::to_string(i));
        write_file(bytes, members[i].second);
        // Builds a Python list of (name, bytes) tuples. Python accepts the trailing comma, and no
        // members gives an empty list.
        list += "('" + members[i].first + "', open('" + bytes.string() + "', 'rb').read()),";
    }
    list += "]";
    write_file(scratch / "make_zip.py", "import zipfile,sys\n"
                                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                        "    for name, data in " +
                                            list + ":\n        z.writestr(name, data)\n");
    const std::string cmd =
        "python3 " + (scratch / "make_zip.py").string() + " " + (scratch / "made.zip").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(scratch / "made.zip");
}

} // namespace vmq::test
