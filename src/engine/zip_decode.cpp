/*
 * Turns the compressed bytes of one member into blocks of output and hands them to the caller's
 * sink, so a whole member never has to sit in memory. decode_member picks the decoder by method
 * and wraps the sink in a check that counts bytes and sums the CRC-32 before passing a block on.
 * The decoders know nothing of that check: they stop when the sink fails and hand its error back.
 * Errors from the sink and refusals over memory are noted beside the decoder's result, because
 * decode_member words a plain decoder failure as damage.
 */
#include "engine/zip_decode.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <lzma.h>
#include <memory>
#include <optional>
#include <string>
#include <zlib.h>
#include <zstd.h>

namespace vmq::zip {
namespace {

constexpr size_t kOutBlock = size_t{1} << 20;
// xz -9 and 7-Zip's largest presets use a 64 MiB dictionary; liblzma's decoder
// state beside it is well under a MiB.
constexpr uint64_t kXzMemoryLimit = kDictionaryLimit + (uint64_t{1} << 20);
// libzstd's own default limit on a frame's window.
constexpr uint64_t kZstdWindowLimit = uint64_t{1} << 27;
// deflate, deflate64 and bzip2 (at most some 4 MiB) beside the output block.
constexpr uint64_t kSmallDecoder = uint64_t{8} << 20;

// Rounds up, so a message never names less than is needed: 64 MiB and one byte gives 65.
constexpr uint64_t mib(uint64_t bytes) {
    return (bytes + (uint64_t{1} << 20) - 1) >> 20;
}

// The dictionary an LZMA member's header names, no larger than the member: a
// match never reaches back past its start, so more is never used.
std::optional<uint64_t> lzma_dictionary(const Member& m, std::span<const unsigned char> data) {
    // Two version bytes, the property length as a little-endian 5, then the five property bytes
    // make nine. For other input the answer is none, which check_decoder_limits lets pass and
    // inflate_lzma reports as a bad header.
    if (data.size() < 9 || data[2] != 5 || data[3] != 0)
        return std::nullopt;
    uint64_t dictionary = 0;
    // The size is little-endian in bytes 5 to 8, after the first property byte, so it is built
    // from the top byte down: 00 00 00 04 gives 64 MiB.
    for (int i = 3; i >= 0; --i)
        dictionary = (dictionary << 8) | data[5 + i];
    // A 10 MiB member that names a 1 GiB dictionary gets 10 MiB; a 100-byte one gets the floor of
    // 4096.
    return std::min(dictionary, std::max<uint64_t>(m.size, 4096));
}
// The library decoders take input lengths as 32-bit counts.
constexpr size_t kInPiece = size_t{1} << 30;

using Buffer = std::unique_ptr<unsigned char[]>;

// Left uninitialised, since the decoders pass on only the part they filled.
Buffer out_buffer() {
    return std::make_unique_for_overwrite<unsigned char[]>(kOutBlock);
}

// A decoder call may take input and give nothing out; the sink is then not bothered with an empty
// block.
Result<void> emit(const InflateSink& sink, const unsigned char* data, size_t n) {
    if (n == 0)
        return ok();
    return sink(std::span<const unsigned char>(data, n));
}

Result<void> copy_stored(std::span<const unsigned char> data, const InflateSink& sink) {
    while (!data.empty()) {
        // Blocks of up to 4 MiB point straight into the archive, with no buffer between.
        const size_t n = std::min(data.size(), kOutBlock * 4);
        Result<void> r = sink(data.first(n));
        if (!r.ok())
            return r;
        data = data.subspan(n);
    }
    return ok();
}

Result<void> inflate_deflate(std::span<const unsigned char> data, const InflateSink& sink) {
    z_stream zs{};
    // Negative window bits mean raw deflate, as zip stores it, without zlib's own header and
    // checksum. The check of the content is therefore left to decode_member.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return fail("cannot start the deflate decoder");
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
    Buffer out = out_buffer();
    for (;;) {
        // More input is given only when the last piece is used up, since next_in would otherwise
        // skip unread bytes. A 5 GiB member goes in as five pieces.
        if (zs.avail_in == 0 && !data.empty()) {
            const size_t n = std::min(data.size(), kInPiece);
            zs.next_in = const_cast<unsigned char*>(data.data());
            zs.avail_in = static_cast<uInt>(n);
            data = data.subspan(n);
        }
        zs.next_out = out.get();
        zs.avail_out = kOutBlock;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        // Output goes out before the return code is judged, because the call that answers
        // Z_STREAM_END usually delivers the last bytes too.
        Result<void> r = emit(sink, out.get(), kOutBlock - zs.avail_out);
        if (!r.ok())
            return r;
        if (rc == Z_STREAM_END)
            return ok();
        // Z_BUF_ERROR only says that this call made no progress. With no input left anywhere it
        // means a cut-off member, and without this test the loop would never end.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && data.empty())
            return fail("unexpected end of data");
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return fail(zs.msg ? zs.msg : "invalid deflate data");
    }
}

Result<void> inflate_bzip2(std::span<const unsigned char> data, const InflateSink& sink) {
    Buffer out = out_buffer();
    // Parallel compressors write one stream per block; read them back to back.
    while (!data.empty()) {
        // Each stream needs a decoder of its own; only the output buffer is shared between them.
        bz_stream bz{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK)
            return fail("cannot start the bzip2 decoder");
        std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzDecompressEnd);
        for (;;) {
            if (bz.avail_in == 0 && !data.empty()) {
                const size_t n = std::min(data.size(), kInPiece);
                bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
                bz.avail_in = static_cast<unsigned>(n);
                data = data.subspan(n);
            }
            bz.next_out = reinterpret_cast<char*>(out.get());
            bz.avail_out = kOutBlock;
            const int rc = BZ2_bzDecompress(&bz);
            const size_t produced = kOutBlock - bz.avail_out;
            Result<void> r = emit(sink, out.get(), produced);
            if (!r.ok())
                return r;
            if (rc == BZ_STREAM_END) {
                // Input beyond the end of this stream belongs to the next one. `data` starts right
                // after the piece handed over, so stepping back by avail_in lands on the first
                // unread byte: with 100 bytes given and a stream of 60, `data` becomes the last 40
                // and the outer loop starts again.
                data = std::span<const unsigned char>(data.data() - bz.avail_in, data.size() + bz.avail_in);
                break;
            }
            if (rc != BZ_OK)
                return fail("invalid bzip2 data (error " + std::to_string(rc) + ")");
            // libbz2 answers BZ_OK even when it is starved of input, so a cut-off stream shows
            // only as a call that yields nothing with nothing left to give.
            if (produced == 0 && bz.avail_in == 0 && data.empty())
                return fail("unexpected end of data");
        }
    }
    // Empty input also ends here without output; the size check in decode_member catches it when
    // the member should have had content.
    return ok();
}

// Short phrases without the member's name, since decode_member puts them after "is damaged: ".
std::string lzma_text(lzma_ret rc) {
    switch (rc) {
    case LZMA_MEM_ERROR:
        return "out of memory";
    case LZMA_MEMLIMIT_ERROR:
        return "needs more memory than allowed";
    case LZMA_FORMAT_ERROR:
        return "not in the expected format";
    case LZMA_OPTIONS_ERROR:
        return "unsupported options";
    case LZMA_DATA_ERROR:
        return "corrupt data";
    case LZMA_BUF_ERROR:
        return "unexpected end of data";
    default:
        return "error " + std::to_string(static_cast<int>(rc));
    }
}

// Runs a started liblzma decoder over the pieces of input in order. A stream that
// needs more memory than its limit is refused in a sentence of its own, not as
// damage.
Result<void> run_lzma(lzma_stream& s, std::initializer_list<std::span<const unsigned char>> pieces,
                      const InflateSink& sink, const Member& m, std::optional<Error>& refused) {
    // Takes over the started decoder, so the callers must not end it themselves.
    std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
    Buffer out = out_buffer();
    auto piece = pieces.begin();
    std::span<const unsigned char> left;
    for (;;) {
        // Empty pieces are skipped, and a new one is opened only after the last is used up. This
        // is how the made-up .lzma header and the member's own data reach liblzma as one stream.
        while (s.avail_in == 0 && left.empty() && piece != pieces.end())
            left = *piece++;
        if (s.avail_in == 0 && !left.empty()) {
            const size_t n = std::min(left.size(), kInPiece);
            s.next_in = left.data();
            s.avail_in = n;
            left = left.subspan(n);
        }
        // True from the moment the last input is handed over, and it stays true, as liblzma
        // demands once LZMA_FINISH was given. LZMA_FINISH is also what lets concatenated XZ
        // streams end and turns missing input into LZMA_BUF_ERROR.
        const bool all_given = left.empty() && piece == pieces.end();
        s.next_out = out.get();
        s.avail_out = kOutBlock;
        const lzma_ret rc = lzma_code(&s, all_given ? LZMA_FINISH : LZMA_RUN);
        Result<void> r = emit(sink, out.get(), kOutBlock - s.avail_out);
        if (!r.ok())
            return r;
        if (rc == LZMA_STREAM_END)
            return ok();
        if (rc == LZMA_MEMLIMIT_ERROR) {
            // After this error lzma_memusage tells how much the stream would have needed. Setting
            // `refused` keeps decode_member from calling the member damaged.
            refused = fail("zip member " + m.name + " needs " + std::to_string(mib(lzma_memusage(&s))) +
                           " MiB of memory to decode; the launcher decodes with at most " +
                           std::to_string(mib(kXzMemoryLimit)) + " MiB");
            return *refused;
        }
        if (rc != LZMA_OK)
            return fail(lzma_text(rc));
    }
}

// Zip's LZMA members carry a 4-byte version and length in front of the usual
// 5 property bytes; the .lzma header gives liblzma the same properties and size.
Result<void> inflate_lzma(const Member& m, std::span<const unsigned char> data, const InflateSink& sink,
                          std::optional<Error>& refused) {
    // The same test as in lzma_dictionary, so the fallback to 0 further down is not reached.
    if (data.size() < 9 || data[2] != 5 || data[3] != 0)
        return fail("bad LZMA header");
    // A .lzma header is one property byte, four bytes of dictionary size and eight of uncompressed
    // size. The copy fills the first five, and the dictionary size is then overwritten with the
    // capped one, so that liblzma allocates no more than the member can use.
    std::array<unsigned char, 13> header{};
    std::copy(data.begin() + 4, data.begin() + 9, header.begin());
    // Tested before the decoder starts, so the limit holds for callers of decode_member that did
    // not check beforehand.
    if (Result<void> limits = check_decoder_limits(m, data); !limits.ok()) {
        refused = limits.err();
        return limits;
    }
    const uint64_t dictionary = lzma_dictionary(m, data).value_or(0);
    for (int i = 0; i < 4; ++i)
        header[1 + i] = static_cast<unsigned char>(dictionary >> (8 * i));
    const bool end_marker = (m.flags & 0x0002) != 0;
    // With an end marker the size is given as unknown, all bits set, and liblzma reads up to the
    // marker. Otherwise the recorded size tells it where to stop.
    const uint64_t size = end_marker ? UINT64_MAX : m.size;
    // Little-endian in bytes 5 to 12: a size of 300 is written as 2C 01 and six zeros.
    for (int i = 0; i < 8; ++i)
        header[5 + i] = static_cast<unsigned char>(size >> (8 * i));
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&s, kXzMemoryLimit) != LZMA_OK)
        return fail("cannot start the LZMA decoder");
    return run_lzma(s, {std::span<const unsigned char>(header), data.subspan(9)}, sink, m, refused);
}

Result<void> inflate_xz(const Member& m, std::span<const unsigned char> data, const InflateSink& sink,
                        std::optional<Error>& refused) {
    lzma_stream s = LZMA_STREAM_INIT;
    // An XZ member may hold several streams in a row. Its dictionary size lies inside the stream,
    // so there is no check beforehand and the limit given here does the refusing.
    if (lzma_stream_decoder(&s, kXzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK)
        return fail("cannot start the XZ decoder");
    return run_lzma(s, {data}, sink, m, refused);
}

Result<void> inflate_zstd(std::span<const unsigned char> data, const InflateSink& sink) {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx)
        return fail("cannot start the zstd decoder");
    Buffer out = out_buffer();
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    // zstd answers 0 once a frame is complete and flushed. Starting at 1 makes empty input enter
    // the loop and fail as cut off, while input left after a 0 is read as a further frame.
    size_t pending = 1;
    while (in.pos < in.size || pending != 0) {
        ZSTD_outBuffer o{out.get(), kOutBlock, 0};
        pending = ZSTD_decompressStream(ctx.get(), &o, &in);
        if (ZSTD_isError(pending))
            return fail(ZSTD_getErrorName(pending));
        Result<void> r = emit(sink, out.get(), o.pos);
        if (!r.ok())
            return r;
        // Room left in the output block means nothing waits to be flushed, so the decoder wants
        // input that does not exist. With a full block it may just need another round.
        if (in.pos == in.size && pending != 0 && o.pos < o.size)
            return fail("unexpected end of data");
    }
    return ok();
}

} // namespace

Result<void> check_decoder_limits(const Member& member, std::span<const unsigned char> data) {
    if (member.method != kLzma)
        return ok();
    const auto dictionary = lzma_dictionary(member, data);
    // The capped size counts here: a 1 GiB dictionary passes for a 10 MiB member and is refused
    // for a 200 MiB one, with 200 MiB in the message.
    if (!dictionary || *dictionary <= kDictionaryLimit)
        return ok();
    return fail("zip member " + member.name + " needs a " + std::to_string(mib(*dictionary)) +
                " MiB dictionary to decode; the launcher decodes with at most " +
                std::to_string(mib(kDictionaryLimit)) + " MiB");
}

uint64_t decoder_memory(const Member& member) {
    switch (member.method) {
    case kLzma:
    case kXz:
        return std::min(member.size, kDictionaryLimit) + kOutBlock;
    case kZstd:
        // At most 128 + 1 MiB against a total of 136 MiB, so the outer limit takes effect only if
        // the constants change. It must stay: a share above the total would wait forever in the
        // extractor's budget.
        return std::min(std::min(member.size, kZstdWindowLimit) + kOutBlock, kDecodersAtOnce);
    default:
        return kSmallDecoder;
    }
}

// Has to name the same methods as the branches of decode_member, because extraction relies on it
// to refuse an archive before anything is written.
bool is_supported_method(uint16_t method) {
    switch (method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstd:
    case kXz:
        return true;
    default:
        return false;
    }
}

Result<void> decode_member(const Member& member, std::span<const unsigned char> data,
                           const InflateSink& sink) {
    uint64_t produced = 0;
    uLong crc = crc32_z(0, nullptr, 0);
    std::optional<Error> sink_error;
    std::optional<Error> refused;
    const InflateSink checked = [&](std::span<const unsigned char> block) -> Result<void> {
        // `produced` never exceeds the size, so the subtraction cannot wrap, as a sum could. With
        // a size of 10 and 8 bytes produced, a block of 3 is refused before the sink sees any of
        // it.
        if (block.size() > member.size - produced) {
            sink_error = fail("zip member " + member.name + " is damaged: more data than its recorded size");
            return *sink_error;
        }
        produced += block.size();
        crc = crc32_z(crc, block.data(), block.size());
        Result<void> r = sink(block);
        // Kept aside because the decoder returns this error just as it returns its own, and the
        // two could not be told apart later.
        if (!r.ok())
            sink_error = r.err();
        return r;
    };

    Result<void> decoded = ok();
    // Without this, a decoder would report the missing input of an empty member as an unexpected
    // end. The CRC is still compared below.
    if (data.empty() && member.size == 0) {
        decoded = ok();
    } else if (member.method == kStored) {
        decoded = copy_stored(data, checked);
    } else if (member.method == kDeflate) {
        decoded = inflate_deflate(data, checked);
    } else if (member.method == kDeflate64) {
        Result<uint64_t> r = inflate64(data, checked);
        decoded = r.ok() ? ok() : Result<void>(r.err());
    } else if (member.method == kBzip2) {
        decoded = inflate_bzip2(data, checked);
    } else if (member.method == kLzma) {
        decoded = inflate_lzma(member, data, checked, refused);
    } else if (member.method == kZstd) {
        decoded = inflate_zstd(data, checked);
    } else if (member.method == kXz) {
        decoded = inflate_xz(member, data, checked, refused);
    } else {
        return fail("zip member " + member.name + " uses compression method " +
                    std::to_string(member.method) + ", which is not supported");
    }
    // The order matters: a sink error or a refusal also made `decoded` fail, and would be worded
    // as damage if that were looked at first.
    if (sink_error)
        return *sink_error;
    if (refused)
        return *refused;
    if (!decoded.ok())
        return fail("zip member " + member.name + " is damaged: " + decoded.error());
    if (produced != member.size)
        return fail("zip member " + member.name + " is damaged: shorter than its recorded size");
    // The sink has had all the bytes by now, so its output counts only once this function has
    // answered ok.
    if (crc != member.crc32)
        return fail("zip member " + member.name + " is damaged: CRC-32 mismatch");
    return ok();
}

} // namespace vmq::zip
