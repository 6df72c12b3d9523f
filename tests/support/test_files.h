#pragma once
// File helpers the suites share: whole-file reads and writes, reproducible random
// bytes, and a fresh temporary folder that removes itself.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq::test {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The file's bytes; none when it cannot be read (missing, for one).
std::optional<std::string> read_file_if_exists(const std::filesystem::path& path);
// Replaces the file with `bytes`, creating its folder first.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// `n` bytes from a generator seeded with `seed`: the same for the same seed.
std::string random_bytes(std::size_t n, unsigned seed);

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "vmq-test");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace vmq::test
