#pragma once
// Decoded archive indexes kept between reads: a game's images.rpa may hold tens
// of thousands of members, and decoding its whole index for every file the sprite
// viewer asks for would cost far more than the file itself. An entry is used only
// while the archive keeps its path, size, modification time and inode, so a
// changed or replaced archive is read afresh.

#include "rpa/archive_index.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vmq {

class ArchiveIndexCache {
  public:
    explicit ArchiveIndexCache(std::size_t capacity = 4) : capacity_(capacity > 0 ? capacity : 1) {}
    ArchiveIndexCache(const ArchiveIndexCache&) = delete;
    ArchiveIndexCache& operator=(const ArchiveIndexCache&) = delete;

    // The index of the archive at path, open as fd with the status st; null when it
    // does not decode. Callers asking for the same archive at once share one decode.
    std::shared_ptr<const ArchiveIndex> index_of(const std::filesystem::path& path, int fd,
                                                 const struct stat& st);

  private:
    struct Key {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t mtime_ns = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        std::shared_future<std::shared_ptr<const ArchiveIndex>> index;
        std::uint64_t last_use = 0;
    };

    const std::size_t capacity_;
    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::uint64_t clock_ = 0;
};

} // namespace vmq
