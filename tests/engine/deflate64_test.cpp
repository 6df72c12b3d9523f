// The Deflate64 inflater on hand-made streams: the parts where Deflate64 differs
// from deflate (16-bit match lengths, distance codes 30 and 31, the 64 KiB
// window kept across output blocks) and damage. Real Deflate64 archives made by
// 7zz are read in zip_test.cpp.

#include "engine/deflate64.h"
#include "support/test_files.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Writes deflate bit fields: plain values LSB first, Huffman codes MSB first.
class BitWriter {
  public:
    // The lowest bit goes out first, so bits(1, 2) writes 1 and then 0.
    void bits(uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            put((value >> i) & 1);
    }
    // The index is tested before it is lowered, so the unsigned counter runs from length - 1 down
    // to 0 without wrapping inside the body.
    void code(uint32_t value, unsigned length) {
        for (unsigned i = length; i-- > 0;)
            put((value >> i) & 1);
    }
    // Adds nothing when the last byte is already full, so calling it twice is harmless.
    void align() {
        while (used_ != 0)
            put(0);
    }
    void byte(unsigned char b) { bits(b, 8); }
    // A fixed-code literal or length symbol.
    void symbol(unsigned s) {
        // The four ranges are deflate's fixed code table: 'a' (97) becomes 0x91 in 8 bits, 256
        // (end of block) seven zero bits, and 285 becomes 0xC5 in 8 bits.
        if (s < 144)
            return code(0x30 + s, 8);
        if (s < 256)
            return code(0x190 + s - 144, 9);
        if (s < 280)
            return code(s - 256, 7);
        code(0xC0 + s - 280, 8);
    }
    // Fixed distance codes are plain 5-bit numbers. The caller must write the extra bits itself,
    // with bits().
    void distance_code(unsigned d) { code(d, 5); }
    // Takes at most 65535 bytes, since the length field has 16 bits; longer data must be split
    // over several blocks.
    void stored(const std::string& data, bool final_block) {
        bits(final_block ? 1 : 0, 1);
        bits(0, 2);
        align();
        bits(static_cast<uint32_t>(data.size()), 16);
        // The one's complement of the length, which the inflater checks: 5 goes with 0xfffa.
        bits(static_cast<uint32_t>(~data.size() & 0xffff), 16);
        for (char c : data)
            byte(static_cast<unsigned char>(c));
    }
    std::vector<unsigned char> finish() {
        align();
        return out_;
    }

  private:
    // used_ counts the bits taken in the last byte. At 0 that byte is full or there is none yet,
    // so a new one is added before the bit is set.
    void put(unsigned bit) {
        if (used_ == 0)
            out_.push_back(0);
        out_.back() |= static_cast<unsigned char>(bit << used_);
        used_ = (used_ + 1) % 8;
    }
    std::vector<unsigned char> out_;
    unsigned used_ = 0;
};

// out keeps whatever reached the sink, even when result holds an error.
struct Inflated {
    vmq::Result<uint64_t> result;
    std::string out;
    size_t blocks = 0;
};

Inflated inflate(const std::vector<unsigned char>& stream) {
    Inflated r{uint64_t{0}, {}, 0};
    r.result = vmq::inflate64(stream, [&](std::span<const unsigned char> block) -> vmq::Result<void> {
        r.out.append(reinterpret_cast<const char*>(block.data()), block.size());
        ++r.blocks;
        return vmq::ok();
    });
    return r;
}

TEST(Deflate64Test, LengthCode285CarriesSixteenExtraBits) {
    BitWriter w;
    // Block header: the final bit, then type 1, the fixed Huffman codes.
    w.bits(1, 1);
    w.bits(1, 2);
    w.symbol('a');
    w.symbol(285);
    w.bits(1000, 16); // length 3 + 1000
    // Code 0 is distance 1, so the match keeps copying the byte it has just written: one literal
    // plus 1003 copies gives 1004.
    w.distance_code(0);
    w.symbol(256);
    const Inflated r = inflate(w.finish());
    ASSERT_TRUE(r.result.ok()) << r.result.error();
    EXPECT_EQ(r.out, std::string(1004, 'a'));
}

TEST(Deflate64Test, DistanceCodes30And31ReachTheWholeWindow) {
    const std::string history = vmq::test::random_bytes(65536, 3);
    BitWriter w;
    // 65536 bytes are one more than a stored block can hold, hence the second block with a single
    // byte.
    w.stored(history.substr(0, 65535), false);
    w.stored(history.substr(65535), false);
    w.bits(1, 1);
    w.bits(1, 2);
    w.symbol(257); // length 3
    w.distance_code(30);
    w.bits(0, 14); // distance 32769
    w.symbol(257);
    w.distance_code(31);
    w.bits(16383, 14); // distance 65536
    w.symbol(256);
    const Inflated r = inflate(w.finish());
    ASSERT_TRUE(r.result.ok()) << r.result.error();
    ASSERT_EQ(r.out.size(), 65542u);
    // The first match starts at output position 65536 and reads from 32767; the second starts at
    // 65539 and reads from position 3.
    EXPECT_EQ(r.out.substr(65536, 3), history.substr(65536 - 32769, 3));
    EXPECT_EQ(r.out.substr(65539, 3), r.out.substr(3, 3));
}

// 10 MiB made of the longest matches at the farthest distance: the window must
// survive every hand-over of an output block.
TEST(Deflate64Test, WindowSurvivesOutputBlocks) {
    const std::string seed = vmq::test::random_bytes(65536, 5);
    BitWriter w;
    w.stored(seed.substr(0, 65535), false);
    w.stored(seed.substr(65535), false);
    w.bits(1, 1);
    w.bits(1, 2);
    const size_t matches = 160;
    // Each match is two bytes longer than its distance, so its end copies bytes from its own
    // start. The output therefore repeats the seed every 65536 bytes.
    for (size_t i = 0; i < matches; ++i) {
        w.symbol(285);
        w.bits(65535, 16); // length 65538
        w.distance_code(31);
        w.bits(16383, 14); // distance 65536
    }
    w.symbol(256);
    const Inflated r = inflate(w.finish());
    ASSERT_TRUE(r.result.ok()) << r.result.error();
    const size_t total = 65536 + matches * 65538;
    ASSERT_EQ(r.out.size(), total);
    EXPECT_EQ(*r.result, total);
    // With a single block there would be no hand-over to test.
    EXPECT_GT(r.blocks, 1u);
    // The total is 161 whole seeds and 320 bytes (160 matches with 2 extra each), so the last
    // comparison is cut to 320.
    for (size_t at = 0; at < total; at += 65536)
        ASSERT_EQ(r.out.compare(at, 65536, seed, 0, std::min<size_t>(65536, total - at)), 0) << "at " << at;
}

TEST(Deflate64Test, EmptyFinalStoredBlockGivesNothing) {
    BitWriter w;
    w.stored("", true);
    const Inflated r = inflate(w.finish());
    ASSERT_TRUE(r.result.ok()) << r.result.error();
    EXPECT_EQ(r.out, "");
}

std::vector<unsigned char> reserved_block_type() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    return w.finish();
}

// The complement field repeats the length 5 where 0xfffa belongs.
std::vector<unsigned char> bad_stored_length() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    w.align();
    w.bits(5, 16);
    w.bits(5, 16);
    return w.finish();
}

std::vector<unsigned char> cut_stored_block() {
    BitWriter w;
    w.stored("hello", true);
    std::vector<unsigned char> s = w.finish();
    // Drops the last two of the five data bytes; the header and both length fields stay whole.
    s.resize(s.size() - 2);
    return s;
}

std::vector<unsigned char> match_before_any_output() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.symbol(257);
    w.distance_code(0);
    w.symbol(256);
    return w.finish();
}

// Distance 32769 fits the 64 KiB window, but only 100 bytes have been written.
std::vector<unsigned char> distance_beyond_history() {
    BitWriter w;
    w.stored(std::string(100, 'x'), false);
    w.bits(1, 1);
    w.bits(1, 2);
    w.symbol(257);
    w.distance_code(30);
    w.bits(0, 14);
    w.symbol(256);
    return w.finish();
}

// The fixed table gives 286 a bit pattern, 0xC6, though no length belongs to it.
std::vector<unsigned char> unused_length_symbol() {
    BitWriter w;
    w.bits(1, 1);
    w.bits(1, 2);
    w.symbol('a');
    w.symbol(286);
    return w.finish();
}

// The block itself is complete; with its final bit clear, the inflater must look for another
// header and finds the end of the input.
std::vector<unsigned char> no_final_block() {
    BitWriter w;
    w.stored("abc", false);
    return w.finish();
}

TEST(Deflate64Test, DamageIsReportedNotGuessed) {
    const struct {
        const char* what;
        std::vector<unsigned char> stream;
        const char* error;
    } cases[] = {
        {"empty input", {}, "unexpected end of data"},
        {"reserved block type", reserved_block_type(), "invalid block type"},
        {"stored length check", bad_stored_length(), "stored block length check failed"},
        {"stored block cut short", cut_stored_block(), "unexpected end of data"},
        {"match before any output", match_before_any_output(), "distance too far back"},
        {"distance beyond history", distance_beyond_history(), "distance too far back"},
        {"length symbol 286", unused_length_symbol(), "invalid literal/length code"},
        {"no final block", no_final_block(), "unexpected end of data"},
    };
    for (const auto& c : cases) {
        const Inflated r = inflate(c.stream);
        ASSERT_FALSE(r.result.ok()) << c.what;
        EXPECT_EQ(r.result.error(), std::string("invalid Deflate64 data: ") + c.error) << c.what;
    }
}

// The stream is valid, so the error can only come from the sink. It must arrive without the
// "invalid Deflate64 data: " prefix that damage gets.
TEST(Deflate64Test, SinkFailureIsAnsweredUnchanged) {
    BitWriter w;
    w.stored("hello", true);
    const std::vector<unsigned char> stream = w.finish();
    vmq::Result<uint64_t> r = vmq::inflate64(
        stream, [](std::span<const unsigned char>) -> vmq::Result<void> { return vmq::fail("disk full"); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "disk full");
}

} // namespace
