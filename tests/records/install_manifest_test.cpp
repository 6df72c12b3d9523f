/*
 * Pins the exact reading and writing of the install manifest, its file entries and their deltas.
 * Most tests run a table of Row: the input is read from its object or array form, outcome turns
 * the result into the written record or an "error: " text, and that string is compared. The writer
 * test goes the other way, from structs to bytes. The last test measures memory instead: it reads
 * a list through LargestAllocation, whose static counter has to be set to 0 before the read that
 * is measured.
 */
#include "json/codec.h"
#include "records/install_manifest.h"
#include "support/outcome.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace vmq {
namespace {

using testing::outcome;
using testing::read_whole;

// The expected text is the record as written back, or "error: " followed by the message, so
// accepted and refused inputs can share one table.
struct Row {
    std::string input;
    std::string expected;
};

// "deltas": none (missing, null, left out of the array) is written without the key;
// an empty list stays a list.
TEST(FileEntryText, DeltasKeyFollowsPresence) {
    // The last row gives the keys in reverse order and still gets them written in declaration
    // order. The hash "ABC" keeps its case and a size of 0 is accepted.
    const Row rows[] = {
        {R"({"path":"a","size":1,"sha256":"h"})", R"({"path":"a","size":1,"sha256":"h"})"},
        {R"({"path":"a","size":1,"sha256":"h","deltas":null})", R"({"path":"a","size":1,"sha256":"h"})"},
        {R"({"path":"a","size":1,"sha256":"h","deltas":[]})",
         R"({"path":"a","size":1,"sha256":"h","deltas":[]})"},
        {R"(["a",1,"h"])", R"({"path":"a","size":1,"sha256":"h"})"},
        {R"(["a",1,"h",null])", R"({"path":"a","size":1,"sha256":"h"})"},
        {R"(["a",1,"h",[["f","p",2]]])",
         R"({"path":"a","size":1,"sha256":"h","deltas":[{"fromSha256":"f","patchUrl":"p","patchSize":2}]})"},
        {R"({"deltas":[{"patchSize":2,"patchUrl":"p","fromSha256":"f"}],"sha256":"ABC","size":0,"path":"x/y"})",
         R"({"path":"x/y","size":0,"sha256":"ABC","deltas":[{"fromSha256":"f","patchUrl":"p","patchSize":2}]})"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(file_entry_from_json, row.input)), row.expected) << row.input;
}

TEST(FileEntryText, RefusesWithExactMessages) {
    // The first row is the largest accepted size, 2^64 - 1. One more no longer fits an unsigned
    // 64-bit integer, is read as a floating point number and refused by type. A negative integer
    // has the right kind, so it is called an invalid value instead. In the duplicate row the null
    // counts as the first "deltas", and the second key ends at column 23, where the error is
    // raised.
    const Row rows[] = {
        {R"({"path":"a","size":18446744073709551615,"sha256":"h"})",
         R"({"path":"a","size":18446744073709551615,"sha256":"h"})"},
        {R"({"size":-1})", "error: invalid value: integer `-1`, expected u64 at line 1 column 10"},
        {R"({"size":1.0})", "error: invalid type: floating point `1.0`, expected u64 at line 1 column 11"},
        {R"({"size":1e3})", "error: invalid type: floating point `1000.0`, expected u64 at line 1 column 11"},
        {R"({"size":18446744073709551616})",
         "error: invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 28"},
        {R"({"size":null})", "error: invalid type: null, expected u64 at line 1 column 12"},
        {R"({"path":"a","size":1,"SHA256":"h"})", "error: missing field `sha256` at line 1 column 34"},
        {R"({"path":"a"})", "error: missing field `size` at line 1 column 12"},
        {R"({"deltas":null,"deltas":[]})", "error: duplicate field `deltas` at line 1 column 23"},
        {R"({"deltas":{}})", "error: invalid type: map, expected a sequence at line 1 column 10"},
        {R"(["a",1])",
         "error: invalid length 2, expected struct FileEntry with 4 elements at line 1 column 7"},
        {R"(["a",1,"h",null,5])", "error: trailing characters at line 1 column 17"},
        {R"(["a",1,"h",[{}]])", "error: missing field `fromSha256` at line 1 column 14"},
        {R"(["a",1,"h",[["f","p"]]])",
         "error: invalid length 2, expected struct DeltaEntry with 3 elements at line 1 column 21"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(outcome(read_whole(file_entry_from_json, row.input)), row.expected) << row.input;
}

TEST(ManifestText, ReadsWholeBodyOrRefuses) {
    // Members that are not known, such as "signature", are skipped whatever they contain.
    // "platform" has no default here, so leaving it out is an error, unlike in a game record.
    // Errors from a nested entry keep the column in the whole body: the -2 ends at column 77.
    const Row rows[] = {
        {R"({"game":"g","version":"1","platform":"pc","distribution":"archive","files":[],)"
         R"("signature":{"a":[1,null]},"n":2.5})",
         R"({"game":"g","version":"1","platform":"pc","distribution":"archive","files":[]})"},
        {R"(["g","1","mac","file",[["a",1,"h"]]])",
         R"({"game":"g","version":"1","platform":"mac","distribution":"file","files":[{"path":"a","size":1,"sha256":"h"}]})"},
        {R"(["g","1","pc","file"])",
         "error: invalid length 4, expected struct Manifest with 5 elements at line 1 column 21"},
        {"{}", "error: missing field `game` at line 1 column 2"},
        {R"({"game":"g","version":"1","distribution":"d","files":[]})",
         "error: missing field `platform` at line 1 column 56"},
        {R"({"game":"g","version":"1","platform":"pc","distribution":"d","files":[]}x)",
         "error: trailing characters at line 1 column 73"},
        {R"({"game":"g","version":"1","platform":"pc","distribution":"d","files":[["a",-2,"h"]]})",
         "error: invalid value: integer `-2`, expected u64 at line 1 column 77"},
    };
    // manifest_from_json is called without read_whole because it refuses trailing text by itself,
    // as the row ending in x shows.
    for (const Row& row : rows)
        EXPECT_EQ(outcome(manifest_from_json(row.input)), row.expected) << row.input;
}

TEST(FileEntryWriter, AppendsCompactObjects) {
    json::Writer w;
    file_entry_to_json({"dir/a b", 3, "", std::nullopt}, w);
    // The record writers add no separator of their own, so the caller puts the commas between
    // records.
    w.raw(',');
    file_entry_to_json({"c", 4, "h", std::vector<DeltaEntry>{{"o1", "p1", 1}, {"o2", "p2", 2}}}, w);
    w.raw(',');
    // The largest unsigned 64-bit value has to come out as its plain digits, neither negative nor
    // in floating point form.
    delta_entry_to_json({"o", "p", 18446744073709551615u}, w);
    EXPECT_EQ(
        w.take(),
        R"({"path":"dir/a b","size":3,"sha256":""},)"
        R"({"path":"c","size":4,"sha256":"h","deltas":[{"fromSha256":"o1","patchUrl":"p1","patchSize":1},)"
        R"({"fromSha256":"o2","patchUrl":"p2","patchSize":2}]},)"
        R"({"fromSha256":"o","patchUrl":"p","patchSize":18446744073709551615})");
}

} // namespace
} // namespace vmq

// Records the largest single allocation made through it.
template <class T> struct LargestAllocation {
    using value_type = T;
    // Static, so that copies of the allocator held inside a vector report to the same place. There
    // is one counter for each element type T, and it keeps its value until a test resets it.
    static inline std::size_t largest = 0;
    LargestAllocation() = default;
    // Containers may convert an allocator to one for another type. There is no state to carry
    // over.
    template <class U> LargestAllocation(const LargestAllocation<U>&) {}
    T* allocate(std::size_t n) {
        // Counted in bytes, so that it can be compared with the size of the text.
        largest = std::max(largest, n * sizeof(T));
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }
    // Without members two allocators always compare equal, which tells a container that memory
    // taken through one may be released through the other.
    bool operator==(const LargestAllocation&) const = default;
};

// A list of file entries takes its space ahead of reading, by a count of its
// elements: a list of tiny wrong elements must not make that count a large
// reservation before its first element is refused. A good list still takes
// its space once.
TEST(FileEntryList, SpaceTakenAheadStaysInProportionToTheText) {
    using Entries = std::vector<vmq::FileEntry, LargestAllocation<vmq::FileEntry>>;
    // Gives 100001 elements in 200003 characters, about two characters for each element, far less
    // than a real entry needs.
    std::string tiny = "[";
    for (int i = 0; i < 100000; ++i)
        tiny += "0,";
    tiny += "0]";
    LargestAllocation<vmq::FileEntry>::largest = 0;
    // The first element is a number and not a FileEntry, so the read fails there and what was
    // reserved up to then is what gets measured.
    EXPECT_FALSE(vmq::json::read_json<Entries>(tiny).ok());
    // The limit is 400006 bytes. Space for 100001 entries would pass it even at 8 bytes each, the
    // width of the size member alone, so reserving by the bare element count fails here.
    EXPECT_LE(LargestAllocation<vmq::FileEntry>::largest, 2 * tiny.size());

    std::string good = "[";
    // Each entry takes over 100 characters because of the 64-character hash, so a reservation
    // limited by the length of the text still has room for the full count.
    for (int i = 0; i < 1000; ++i)
        good += std::string(i ? "," : "") + R"({"path":"game/f)" + std::to_string(i) +
                R"(.rpa","size":1,"sha256":")" + std::string(64, 'a') + R"("})";
    good += "]";
    LargestAllocation<vmq::FileEntry>::largest = 0;
    auto read = vmq::json::read_json<Entries>(good);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->size(), 1000u);
    // A capacity equal to the size shows one exact reservation. Growth by doubling from one
    // element would have ended at 1024.
    EXPECT_EQ(read->capacity(), 1000u);
}
