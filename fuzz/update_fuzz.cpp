// The readers of the self-update on arbitrary bytes. The first byte picks one:
// 0: the rest as a tar archive (gzip-compressed here), unpacked into a fresh
//    folder; nothing may appear beside that folder;
// 1: the rest as a signature file (base64-encoded here) and as a key file;
// 2: the rest as the release document.

#include "update/base64.h"
#include "update/minisign.h"
#include "update/release.h"
#include "update/tar_gz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

std::string gzip(std::string_view raw) {
    z_stream zs{};
    deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, raw.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A fresh folder per input, removed afterwards.
void unpack(std::string_view raw) {
    std::string pattern = (fs::temp_directory_path() / "vmq-update-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    const fs::path work(pattern);
    fs::path archive = work / "package.tar.gz";
    fs::path parent = work / "parent";
    fs::path dest = parent / "staging";
    fs::create_directories(dest);
    std::ofstream(archive, std::ios::binary) << gzip(raw);
    (void)vmq::unpack_tar_gz(archive, dest);
    for (const auto& e : fs::directory_iterator(parent)) {
        if (e.path() != dest) {
            std::abort();
        }
    }
    for (const auto& e : fs::directory_iterator(work)) {
        if (e.path() != parent && e.path() != archive) {
            std::abort();
        }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        unpack(rest);
        break;
    case 1:
        (void)vmq::parse_minisign_signature(vmq::encode_base64(rest));
        (void)vmq::parse_minisign_public_key(vmq::encode_base64(rest));
        break;
    default:
        (void)vmq::read_release(rest, vmq::update_platform_key);
        break;
    }
    return 0;
}
