/*
 * Lower-cases, splits and decodes text through ICU. Lower-casing and character set decoding work
 * in UTF-16, ICU's own form, and come back through to_utf8, while splitting reads the UTF-8
 * directly and returns views into it.
 */
#include "common/unicode_text.h"

#include <algorithm>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace vmq {
namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u16string to_utf16(std::string_view utf8) {
    // A four-byte character becomes two units, and shorter ones become one; the buffer is cut to
    // the real length afterwards.
    std::u16string out(utf8.size(), u'\0'); // never more UTF-16 units than bytes
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

std::string to_utf8(const std::u16string& utf16) {
    // The worst case is a character such as U+FFFD, one unit and three bytes; a surrogate pair
    // needs four bytes for its two units.
    std::string out(utf16.size() * 3, '\0'); // at most three bytes per UTF-16 unit
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                       static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    return out;
}

} // namespace

std::string lower_case(std::string_view utf8) {
    // ASCII letters map one to one whatever surrounds them, so this common case skips both
    // conversions.
    if (is_ascii(utf8)) {
        std::string out(utf8);
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return out;
    }
    const std::u16string source = to_utf16(utf8);
    // Lower-casing can lengthen the text (U+0130 becomes two characters): ask first.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t needed =
        u_strToLower(nullptr, 0, source.data(), static_cast<int32_t>(source.size()), "", &status);
    std::u16string lowered(static_cast<size_t>(needed), u'\0');
    // The measuring call had no room to write and so leaves an overflow error in `status`; ICU
    // functions do nothing when handed a failed status, so it must be cleared first.
    status = U_ZERO_ERROR;
    u_strToLower(lowered.data(), needed, source.data(), static_cast<int32_t>(source.size()), "", &status);
    if (U_FAILURE(status))
        return {};
    return to_utf8(lowered);
}

// The words point into the caller's text, which must outlive them. Text that is empty or all white
// space gives an empty list, not none, while one malformed sequence anywhere discards the words
// already found.
std::optional<std::vector<std::string_view>> split_white_space(std::string_view utf8) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const int32_t length = static_cast<int32_t>(utf8.size());
    std::vector<std::string_view> words;
    // Byte offset where the current word began, or -1 between words. For "ab cd" it is 0, then -1
    // at the space, which pushes "ab", then 3; the end of the text pushes "cd".
    int32_t start = -1;
    int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves `i` past the character, so its first byte is noted beforehand; a word ends
        // there, before the space.
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(p, i, length, c);
        // U8_NEXT reports an ill-formed sequence as a negative code point.
        if (c < 0)
            return std::nullopt;
        const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (!space && start < 0)
            start = at;
        if (space && start >= 0) {
            words.push_back(utf8.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            start = -1;
        }
    }
    // No space follows the last word to close it.
    if (start >= 0)
        words.push_back(utf8.substr(static_cast<size_t>(start)));
    return words;
}

std::optional<std::string> decode_charset(std::string_view charset, std::string_view bytes) {
    if (charset.empty()) // ICU would take it for the platform's own charset
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU wants a terminated name, which a string_view does not promise, hence the copy.
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
        ucnv_open(std::string(charset).c_str(), &status), &ucnv_close);
    if (U_FAILURE(status))
        return std::nullopt;
    // One unit per byte plus the terminator is a first guess that suits many character sets; the
    // loop corrects it where it falls short.
    std::u16string text(bytes.size() + 1, u'\0');
    for (;;) {
        status = U_ZERO_ERROR;
        const int32_t length = ucnv_toUChars(converter.get(), text.data(), static_cast<int32_t>(text.size()),
                                             bytes.data(), static_cast<int32_t>(bytes.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow `length` is the full size needed, so the next round has room for the
            // text and its terminator.
            text.resize(static_cast<size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status))
            return std::nullopt;
        text.resize(static_cast<size_t>(length));
        return to_utf8(text);
    }
}

} // namespace vmq
