#pragma once
// SHA-256 as the lowercase hex text that manifests, markers, backups and folder
// names use. One streaming digest for files and streams, one call for a buffer.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vmq {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given since construction or the last call; starts over.
    std::string hex_digest();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

std::string sha256_hex(std::string_view bytes);

} // namespace vmq
