#pragma once
// The Ren'Py-shaped game folders of tests/fixtures/make_rpa.py, made once per
// version of the script and shared by every test process (CTest runs cases in
// parallel): made under a private name, then moved into place; a process that
// loses the race uses the winner's copy.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vmq::test {

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const std::filesystem::path& rpa_fixtures() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        const fs::path script = fs::path(VMQ_SOURCE_DIR) / "tests/fixtures/make_rpa.py";
        const fs::path base = fs::path(VMQ_BINARY_DIR) / "test-fixtures";
        const fs::path out = base / ("rpa-" + std::to_string(std::hash<std::string>{}(file_text(script))));
        if (fs::exists(out))
            return out;
        fs::create_directories(base);
        const fs::path tmp = base / ("rpa-tmp-" + std::to_string(::getpid()));
        fs::remove_all(tmp);
        const std::string cmd = "python3 '" + script.string() + "' '" + tmp.string() + "'";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("cannot make the Ren'Py fixtures");
        std::error_code ec;
        fs::rename(tmp, out, ec);
        if (ec)
            fs::remove_all(tmp);
        return out;
    }();
    return dir;
}

// The content the generator gives a member: "<name>", repeated.
inline std::vector<std::uint8_t> member_content(std::string_view name, int repeat = 1) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < repeat; ++i) {
        out.push_back('<');
        out.insert(out.end(), name.begin(), name.end());
        out.push_back('>');
    }
    return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace vmq::test
