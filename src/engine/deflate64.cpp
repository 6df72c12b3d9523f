#include "engine/deflate64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

namespace vmq {
namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr size_t kWindow = 65536;
constexpr size_t kMaxMatch = 65538;
// Output is handed on in blocks of up to 4 MiB, with the window kept in front of
// them. The buffer starts small and grows only for streams that fill it, so small
// members cost no large allocation.
constexpr size_t kFirstBlock = size_t{1} << 18;
constexpr size_t kLastBlock = size_t{1} << 22;
// Room behind the flush mark for the longest match started just below it, plus
// the overshoot of the 16-byte match copy.
constexpr size_t kTail = kMaxMatch + 32;

// One decoding table entry. `op` below kOpLiteral is the count of extra bits of a
// length or distance whose base is `value`; kOpSub marks a link to a second-level
// table at `value` indexed by the next (op & 0x3f) bits.
// Trivial on purpose: the tables are filled before use, never zeroed.
struct Entry {
    uint16_t value;
    uint8_t bits;
    uint8_t op;
};
constexpr uint8_t kOpLiteral = 0x40;
constexpr uint8_t kOpEnd = 0x41;
constexpr uint8_t kOpInvalid = 0x42;
constexpr uint8_t kOpSub = 0x80;

constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kMaxCodeBits = 15;
constexpr size_t kLitTableSize = (size_t{1} << kLitBits) + 288 * (size_t{1} << (kMaxCodeBits - kLitBits));
constexpr size_t kDistTableSize = (size_t{1} << kDistBits) + 32 * (size_t{1} << (kMaxCodeBits - kDistBits));

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<uint16_t, 32> kDistBase = {
    1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Thrown inside this file only, to leave the decoding loops on damaged input.
struct Damaged {
    const char* what;
};
struct SinkFailed {
    Error error;
};

Entry literal_entry(unsigned symbol) {
    if (symbol < 256)
        return {static_cast<uint16_t>(symbol), 0, kOpLiteral};
    if (symbol == 256)
        return {0, 0, kOpEnd};
    if (symbol <= 285)
        return {kLengthBase[symbol - 257], 0, kLengthExtra[symbol - 257]};
    return {0, 0, kOpInvalid};
}

Entry distance_entry(unsigned symbol) {
    return {kDistBase[symbol], 0, kDistExtra[symbol]};
}

Entry code_length_entry(unsigned symbol) {
    return {static_cast<uint16_t>(symbol), 0, 0};
}

unsigned reverse_bits(unsigned code, unsigned length) {
    unsigned out = 0;
    for (unsigned i = 0; i < length; ++i) {
        out = (out << 1) | (code & 1);
        code >>= 1;
    }
    return out;
}

// Builds a two-level canonical Huffman table. Over-subscribed codes are damage;
// incomplete ones are accepted and their unused patterns decode as invalid.
template <class MakeEntry>
void build_table(const uint8_t* lengths, unsigned count, unsigned primary_bits, Entry* table,
                 MakeEntry make_entry) {
    std::array<unsigned, kMaxCodeBits + 1> per_length{};
    for (unsigned i = 0; i < count; ++i)
        ++per_length[lengths[i]];
    per_length[0] = 0;
    int left = 1;
    unsigned max_length = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = (left << 1) - static_cast<int>(per_length[len]);
        if (left < 0)
            throw Damaged{"over-subscribed Huffman code"};
        if (per_length[len] != 0)
            max_length = len;
    }
    std::array<unsigned, kMaxCodeBits + 2> next_code{};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + per_length[len - 1]) << 1;
        next_code[len] = code;
    }

    const Entry invalid{0, 0, kOpInvalid};
    const size_t primary_size = size_t{1} << primary_bits;
    std::fill(table, table + primary_size, invalid);
    const unsigned sub_bits = max_length > primary_bits ? max_length - primary_bits : 0;
    size_t used = primary_size;
    for (unsigned symbol = 0; symbol < count; ++symbol) {
        const unsigned len = lengths[symbol];
        if (len == 0)
            continue;
        const unsigned reversed = reverse_bits(next_code[len]++, len);
        Entry entry = make_entry(symbol);
        if (len <= primary_bits) {
            entry.bits = static_cast<uint8_t>(len);
            for (size_t i = reversed; i < primary_size; i += size_t{1} << len)
                table[i] = entry;
            continue;
        }
        Entry& link = table[reversed & (primary_size - 1)];
        if (link.op != (kOpSub | sub_bits)) {
            link = {static_cast<uint16_t>(used), static_cast<uint8_t>(primary_bits),
                    static_cast<uint8_t>(kOpSub | sub_bits)};
            std::fill(table + used, table + used + (size_t{1} << sub_bits), invalid);
            used += size_t{1} << sub_bits;
        }
        entry.bits = static_cast<uint8_t>(len - primary_bits);
        Entry* sub = table + link.value;
        for (size_t i = reversed >> primary_bits; i < (size_t{1} << sub_bits);
             i += size_t{1} << (len - primary_bits))
            sub[i] = entry;
    }
}

// LSB-first bit reader over the whole input. Near the end it feeds zero bytes and
// counts them, so running past the data is noticed without a test per bit.
struct BitReader {
    const unsigned char* p;
    const unsigned char* end;
    uint64_t buf = 0;
    unsigned count = 0;
    unsigned padding = 0;

    void refill() {
        if (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            buf |= word << count;
            p += (63 - count) >> 3;
            count |= 56;
            return;
        }
        refill_slow();
    }

    void refill_slow() {
        while (count < 56) {
            uint64_t byte = 0;
            if (p < end)
                byte = *p++;
            else if (++padding > 8)
                throw Damaged{"unexpected end of data"};
            buf |= byte << count;
            count += 8;
        }
    }

    uint32_t peek(unsigned n) const { return static_cast<uint32_t>(buf & ((uint64_t{1} << n) - 1)); }
    void drop(unsigned n) {
        buf >>= n;
        count -= n;
    }
    uint32_t take(unsigned n) {
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // Bits consumed beyond the real input.
    bool overran() const { return padding * 8 > count; }
};

class Inflater {
  public:
    Inflater(std::span<const unsigned char> input, const InflateSink& sink)
        : bits_{input.data(), input.data() + input.size()}, sink_(sink),
          out_(std::make_unique_for_overwrite<unsigned char[]>(kWindow + kFirstBlock + kTail)),
          flush_at_(kWindow + kFirstBlock) {}

    uint64_t run() {
        bool final_block = false;
        while (!final_block) {
            bits_.refill();
            final_block = bits_.take(1) != 0;
            const uint32_t type = bits_.take(2);
            if (bits_.overran())
                throw Damaged{"unexpected end of data"};
            switch (type) {
            case 0:
                stored_block();
                break;
            case 1:
                fixed_tables();
                codes();
                break;
            case 2:
                dynamic_tables();
                codes();
                break;
            default:
                throw Damaged{"invalid block type"};
            }
        }
        if (bits_.overran())
            throw Damaged{"unexpected end of data"};
        deliver(pos_);
        return produced_;
    }

  private:
    void deliver(size_t upto) {
        if (upto == flushed_)
            return;
        Result<void> r = sink_(std::span<const unsigned char>(out_.get() + flushed_, upto - flushed_));
        if (!r.ok())
            throw SinkFailed{r.err()};
        produced_ += upto - flushed_;
        flushed_ = upto;
    }

    // Grows the buffer while it is small; once it is full size, hands on
    // everything but the window and moves the window to the front.
    void flush_and_slide() {
        if (flush_at_ < kWindow + kLastBlock) {
            const size_t block = std::min(4 * (flush_at_ - kWindow), kLastBlock);
            auto bigger = std::make_unique_for_overwrite<unsigned char[]>(kWindow + block + kTail);
            std::memcpy(bigger.get(), out_.get(), pos_);
            out_ = std::move(bigger);
            flush_at_ = kWindow + block;
            return;
        }
        deliver(pos_);
        std::memmove(out_.get(), out_.get() + pos_ - kWindow, kWindow);
        pos_ = kWindow;
        flushed_ = kWindow;
    }

    void stored_block() {
        bits_.drop(bits_.count & 7);
        bits_.refill();
        const uint32_t len = bits_.take(16);
        const uint32_t nlen = bits_.take(16);
        if (bits_.overran())
            throw Damaged{"unexpected end of data"};
        if (len != (~nlen & 0xffff))
            throw Damaged{"stored block length check failed"};
        size_t remaining = len;
        while (remaining > 0 && bits_.count >= 8) {
            if (pos_ >= flush_at_)
                flush_and_slide();
            out_[pos_++] = static_cast<unsigned char>(bits_.take(8));
            --remaining;
        }
        if (bits_.count == 0)
            bits_.buf = 0;
        if (bits_.overran() || static_cast<size_t>(bits_.end - bits_.p) < remaining)
            throw Damaged{"unexpected end of data"};
        while (remaining > 0) {
            if (pos_ >= flush_at_)
                flush_and_slide();
            const size_t n = std::min(remaining, flush_at_ - pos_);
            std::memcpy(out_.get() + pos_, bits_.p, n);
            bits_.p += n;
            pos_ += n;
            remaining -= n;
        }
    }

    void fixed_tables() {
        if (fixed_built_)
            return;
        std::array<uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<uint8_t, 32> dist{};
        dist.fill(5);
        build_table(lit.data(), 288, kLitBits, fixed_lit_.data(), literal_entry);
        build_table(dist.data(), 32, kDistBits, fixed_dist_.data(), distance_entry);
        fixed_built_ = true;
        lit_ = fixed_lit_.data();
        dist_ = fixed_dist_.data();
    }

    void dynamic_tables() {
        bits_.refill();
        const unsigned hlit = bits_.take(5) + 257;
        const unsigned hdist = bits_.take(5) + 1;
        const unsigned hclen = bits_.take(4) + 4;
        std::array<uint8_t, 19> cl_lengths{};
        for (unsigned i = 0; i < hclen; ++i) {
            bits_.refill();
            cl_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits_.take(3));
        }
        std::array<Entry, 128> cl_table;
        build_table(cl_lengths.data(), 19, 7, cl_table.data(), code_length_entry);

        std::array<uint8_t, 288 + 32> lengths{};
        unsigned n = 0;
        while (n < hlit + hdist) {
            bits_.refill();
            const Entry e = cl_table[bits_.peek(7)];
            if (e.op == kOpInvalid)
                throw Damaged{"invalid code length code"};
            bits_.drop(e.bits);
            unsigned repeat = 0;
            uint8_t value = 0;
            if (e.value < 16) {
                lengths[n++] = static_cast<uint8_t>(e.value);
                continue;
            }
            if (e.value == 16) {
                if (n == 0)
                    throw Damaged{"repeated code length without a previous one"};
                value = lengths[n - 1];
                repeat = 3 + bits_.take(2);
            } else if (e.value == 17) {
                repeat = 3 + bits_.take(3);
            } else {
                repeat = 11 + bits_.take(7);
            }
            if (n + repeat > hlit + hdist)
                throw Damaged{"too many code lengths"};
            std::fill(lengths.begin() + n, lengths.begin() + n + repeat, value);
            n += repeat;
        }
        if (lengths[256] == 0)
            throw Damaged{"no end-of-block code"};
        build_table(lengths.data(), hlit, kLitBits, dyn_lit_.data(), literal_entry);
        build_table(lengths.data() + hlit, hdist, kDistBits, dyn_dist_.data(), distance_entry);
        lit_ = dyn_lit_.data();
        dist_ = dyn_dist_.data();
    }

    static void copy_match(unsigned char* dst, size_t distance, size_t len) {
        const unsigned char* src = dst - distance;
        unsigned char* const stop = dst + len;
        if (distance >= 16) {
            do {
                std::memcpy(dst, src, 16);
                dst += 16;
                src += 16;
            } while (dst < stop);
            return;
        }
        if (distance >= 8) {
            do {
                std::memcpy(dst, src, 8);
                dst += 8;
                src += 8;
            } while (dst < stop);
            return;
        }
        if (distance == 1) {
            std::memset(dst, *src, len);
            return;
        }
        while (dst < stop)
            *dst++ = *src++;
    }

    void codes() {
        const Entry* const lit = lit_;
        const Entry* const dist = dist_;
        unsigned char* out = out_.get();
        BitReader b = bits_;
        size_t pos = pos_;
        for (;;) {
            if (pos >= flush_at_) {
                pos_ = pos;
                flush_and_slide();
                pos = pos_;
                out = out_.get();
            }
            b.refill();
            Entry e = lit[b.peek(kLitBits)];
            if (e.op & kOpSub) {
                b.drop(kLitBits);
                e = lit[e.value + b.peek(e.op & 0x3f)];
            }
            b.drop(e.bits);
            if (e.op == kOpLiteral) {
                out[pos++] = static_cast<unsigned char>(e.value);
                // A literal takes at most 15 bits, so a second symbol fits before the next refill.
                e = lit[b.peek(kLitBits)];
                if (e.op & kOpSub) {
                    b.drop(kLitBits);
                    e = lit[e.value + b.peek(e.op & 0x3f)];
                }
                b.drop(e.bits);
                if (e.op == kOpLiteral) {
                    out[pos++] = static_cast<unsigned char>(e.value);
                    continue;
                }
                b.refill();
            }
            if (e.op >= kOpLiteral) {
                if (e.op == kOpEnd)
                    break;
                throw Damaged{"invalid literal/length code"};
            }
            const size_t len = e.value + b.take(e.op);
            b.refill();
            Entry d = dist[b.peek(kDistBits)];
            if (d.op & kOpSub) {
                b.drop(kDistBits);
                d = dist[d.value + b.peek(d.op & 0x3f)];
            }
            b.drop(d.bits);
            if (d.op >= kOpLiteral)
                throw Damaged{"invalid distance code"};
            const size_t distance = d.value + b.take(d.op);
            if (distance > pos)
                throw Damaged{"distance too far back"};
            copy_match(out + pos, distance, len);
            pos += len;
        }
        bits_ = b;
        pos_ = pos;
    }

    BitReader bits_;
    const InflateSink& sink_;
    std::unique_ptr<unsigned char[]> out_;
    size_t flush_at_;
    size_t pos_ = 0;
    size_t flushed_ = 0;
    uint64_t produced_ = 0;
    const Entry* lit_ = nullptr;
    const Entry* dist_ = nullptr;
    bool fixed_built_ = false;
    std::array<Entry, kLitTableSize> fixed_lit_;
    std::array<Entry, kDistTableSize> fixed_dist_;
    std::array<Entry, kLitTableSize> dyn_lit_;
    std::array<Entry, kDistTableSize> dyn_dist_;
};

} // namespace

Result<uint64_t> inflate64(std::span<const unsigned char> input, const InflateSink& sink) {
    auto inflater = std::make_unique<Inflater>(input, sink);
    try {
        return inflater->run();
    } catch (const Damaged& damaged) {
        return fail(std::string("invalid Deflate64 data: ") + damaged.what);
    } catch (const SinkFailed& failed) {
        return failed.error;
    }
}

} // namespace vmq
