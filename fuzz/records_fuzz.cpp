// Every record reader on arbitrary bytes: the first byte picks the record (or
// list document), the rest is its JSON text, read both straight from the text
// and through a generic value. No crash, and whatever reads, written back as
// text or as a value, reads back equal.

#include "json/codec.h"
#include "records/answers.h"
#include "records/calendar.h"
#include "records/game.h"
#include "records/install_manifest.h"
#include "records/install_record.h"
#include "records/latest_manifest.h"
#include "records/library.h"
#include "records/pairing.h"
#include "records/reviews.h"
#include "records/save_store.h"
#include "records/store_link.h"
#include "records/text_map.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Aborts instead of using assert, so the check still holds in a build with NDEBUG, and the fuzzer
// sees a failed condition as a crash on that input.
void require(bool condition) {
    if (!condition)
        std::abort();
}

// T needs operator==, because both trips are judged by comparing records. The written text itself
// is not compared, so a record may be written in another member order and still pass.
template <class T> void round_trips(const T& v) {
    auto from_text = vmq::json::read_json<T>(vmq::json::to_json(v));
    require(from_text.ok());
    require(from_text.value() == v);
    // This trip starts again from v, not from the text result, so a failure here points at
    // to_value or from_value alone.
    auto from_value = vmq::json::from_value<T>(vmq::json::to_value(v));
    require(from_value.ok());
    require(from_value.value() == v);
}

// Runs the two readers independently: input that one rejects may still be read by the other, and
// their results are not compared with each other. A rejected read is a normal outcome; just a
// successful one has to round-trip.
template <class T> void check(std::string_view text, const vmq::json::Value* value) {
    if (auto r = vmq::json::read_json<T>(text); r.ok())
        round_trips(r.value());
    // Null means the text did not read as a generic value, which leaves nothing to convert.
    if (value == nullptr)
        return;
    if (auto r = vmq::json::from_value<T>(*value); r.ok())
        round_trips(r.value());
}

using Check = void (*)(std::string_view, const vmq::json::Value*);

// The seeds in fuzz/corpus/records_fuzz/ start with the index into this table.
constexpr Check checks[] = {
    check<vmq::Game>,                       // 0
    check<vmq::StoreLink>,                  // 1
    check<vmq::PendingVersion>,             // 2
    check<vmq::ReviewSummary>,              // 3
    check<vmq::Me>,                         // 4
    check<vmq::Library>,                    // 5
    check<vmq::LibrarySession>,             // 6
    check<vmq::Calendar>,                   // 7
    check<vmq::CalendarEntry>,              // 8
    check<vmq::LauncherReviews>,            // 9
    check<vmq::ReviewItem>,                 // 10
    check<vmq::MyReview>,                   // 11
    check<vmq::StartResp>,                  // 12
    check<vmq::PollResp>,                   // 13
    check<vmq::SignResp>,                   // 14
    check<vmq::LatestManifest>,             // 15
    check<vmq::PlatformEntry>,              // 16
    check<vmq::Manifest>,                   // 17
    check<vmq::FileEntry>,                  // 18
    check<vmq::DeltaEntry>,                 // 19
    check<vmq::InstallRecord>,              // 20
    check<std::vector<vmq::InstallRecord>>, // 21
    check<vmq::GameMarker>,                 // 22
    check<std::vector<vmq::FileEntry>>,     // 23
    check<vmq::Config>,                     // 24
    check<vmq::Journal>,                    // 25
    check<vmq::snapshot::Manifest>,         // 26
    check<vmq::Backup>,                     // 27
    check<vmq::Entry>,                      // 28
    check<vmq::ApkQuery>,                   // 29
    check<std::vector<vmq::ApkQuery>>,      // 30
    check<vmq::TextMap>,                    // 31
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The remainder keeps every first byte inside the 32-entry table: 21 and 53 both pick entry
    // 21. Adding an entry changes what bytes from 32 up select, while inserting one before the end
    // also shifts the seeds' indices.
    const Check run = checks[data[0] % std::size(checks)];
    // A one-byte input gives an empty text, which still goes through the readers.
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto value = vmq::json::read_json<vmq::json::Value>(text);
    // The pointer refers into value, which outlives the call.
    run(text, value.ok() ? &value.value() : nullptr);
    return 0;
}
