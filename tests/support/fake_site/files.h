#pragma once
// Game files served under /files/<name> the way a download host serves them:
// "Range: bytes=N-" answered with 206 and the rest of the file, or 416 when N is at
// or past the end. Per-file switches give the misbehaving hosts that downloads must
// survive; cuts and stalls come from the site's own faults (truncate, hold_after).

#include "fake_site/fake_site.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vmq::test {

class FileStore {
  public:
    struct File {
        std::string bytes;
        bool ignore_range = false; // answer every request 200 with the whole file
    };

    void put(const std::string& name, std::string bytes, bool ignore_range = false);
    std::optional<File> get(const std::string& name) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, File> files_;
};

// The request path of a stored file.
std::string file_path(const std::string& name);

void add_file_routes(FakeSite& site, std::shared_ptr<FileStore> files);

} // namespace vmq::test
