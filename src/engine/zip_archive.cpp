/*
 * Lists the members of a zip archive held in memory and finds their stored bytes, without
 * decompressing anything. read_directory locates the central directory from the end of the file,
 * turns each entry into a Member, applies its ZIP64 values and works out its kind. It then has
 * every member's data located through member_data and refuses the archive if two of them overlap.
 * Lengths and offsets from the archive are compared with the bytes that remain before they are
 * followed. The spans handed out are views, so the archive's bytes must outlive them.
 */
#include "engine/zip_archive.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

namespace vmq::zip {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed parts of the records; names, extra fields and comments follow them and are
// counted separately.
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kHostUnix = 3;
constexpr uint16_t kHostDarwin = 19;
constexpr uint32_t kDosFolder = 0x10;
constexpr uint32_t kWindowsReparsePoint = 0x400;

// Built byte by byte, so neither alignment nor the host's byte order matters: 0x34 0x12 gives
// 0x1234. The caller must have checked that the bytes are there.
uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const unsigned char* p) {
    // The cast comes before the shift because a 16-bit value is promoted to int, where shifting
    // 0x8000 by 16 would not fit.
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}
uint64_t le64(const unsigned char* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

Error damaged(const std::string& what) {
    return fail("damaged zip archive: " + what);
}

// Code page 437, the encoding of names written without the UTF-8 flag, from 0x80 up.
constexpr std::array<char16_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string from_cp437(std::span<const unsigned char> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // Written as UTF-8 in two bytes below 0x800 and three from there on; 0x80 maps to 0x00C7
        // and becomes C3 87. 16-bit table values need no four-byte form.
        const char16_t u = kCp437[c - 0x80];
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
            continue;
        }
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

Result<Directory> find_directory(std::span<const unsigned char> a) {
    // Also keeps the subtractions below from wrapping.
    if (a.size() < kEndSize)
        return fail("not a zip archive");
    // The comment length is a 16-bit field, so the record starts at most 22 + 65535 bytes before
    // the end: in a file of 100000 bytes, no lower than 34443.
    const size_t lowest = a.size() > kEndSize + 0xFFFF ? a.size() - kEndSize - 0xFFFF : 0;
    size_t end = a.size() - kEndSize;
    // The end record is followed only by its comment; search back over the longest one.
    while (le32(a.data() + end) != kEndSignature || end + kEndSize + le16(a.data() + end + 20) > a.size()) {
        // The lowest position has been tested by now, so stopping here skips none.
        if (end == lowest)
            return fail("not a zip archive");
        --end;
    }
    const unsigned char* e = a.data() + end;
    Directory dir{le16(e + 10), le32(e + 12), le32(e + 16)};
    const uint16_t disk = le16(e + 4);
    const uint16_t directory_disk = le16(e + 6);
    // The ZIP64 locator, if there is one, sits directly before the end record; the first test
    // keeps the read inside the file.
    if (end >= kZip64LocatorSize && le32(e - kZip64LocatorSize) == kZip64LocatorSignature) {
        const unsigned char* locator = e - kZip64LocatorSize;
        const uint64_t at = le64(locator + 8);
        // The offset is compared with the file size before it is subtracted, so a huge value
        // cannot wrap. A total of 0 or 1 disks is accepted.
        if (le32(locator + 16) > 1 || at > a.size() || a.size() - at < kZip64EndSize ||
            le32(a.data() + at) != kZip64EndSignature)
            return damaged("bad ZIP64 end record");
        const unsigned char* z = a.data() + at;
        if (le32(z + 16) != 0 || le32(z + 20) != 0)
            return fail("split zip archives are not supported");
        // Replaces all three values, even those that fitted in the older record.
        dir = {le64(z + 32), le64(z + 40), le64(z + 48)};
    } else if (disk != 0 || directory_disk != 0) {
        return fail("split zip archives are not supported");
    }
    // Compared with what remains after the offset, since offset plus size could wrap at 64 bits.
    if (dir.offset > a.size() || dir.size > a.size() - dir.offset)
        return damaged("central directory lies outside the file");
    // Each entry takes at least 46 bytes, so a directory of 92 bytes cannot hold 3. This also
    // bounds the memory that read_directory reserves from the count.
    if (dir.entries > dir.size / kCentralSize)
        return damaged("central directory is too short for its entries");
    return dir;
}

// Applies the ZIP64 extra field: each 32-bit field that is all ones is given in
// full there, in this order.
Result<void> read_zip64_extra(std::span<const unsigned char> extra, Member& m) {
    size_t at = 0;
    while (extra.size() - at >= 4) {
        const uint16_t id = le16(extra.data() + at);
        const uint16_t len = le16(extra.data() + at + 2);
        at += 4;
        // A field that runs past the end stops the walk without an error and leaves the 32-bit
        // values as they were.
        if (len > extra.size() - at)
            return ok();
        if (id == 0x0001) {
            const unsigned char* f = extra.data() + at;
            size_t left = len;
            for (uint64_t* field : {&m.size, &m.compressed_size, &m.local_header_offset}) {
                // Fields that are not all ones take no room in the extra data. With only the size
                // and the header offset all ones, the first eight bytes are the size and the next
                // eight the offset.
                if (*field != 0xFFFFFFFF)
                    continue;
                if (left < 8)
                    return damaged("short ZIP64 field of " + m.name);
                *field = le64(f);
                f += 8;
                left -= 8;
            }
            return ok();
        }
        at += len;
    }
    return ok();
}

void classify(Member& m, uint16_t made_by, uint32_t external) {
    const uint16_t host = made_by >> 8;
    const bool name_is_folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
    if (host == kHostUnix || host == kHostDarwin) {
        const mode_t mode = external >> 16;
        // Tested before the name, so a link whose name ends in a slash is still a link.
        if (S_ISLNK(mode)) {
            m.kind = MemberKind::link;
            return;
        }
        m.kind = S_ISDIR(mode) || name_is_folder ? MemberKind::folder : MemberKind::file;
        // The mode is kept only when its file type bits are set: 0100755 gives 0755, while a zero
        // mode leaves unix_mode untouched.
        if (m.kind == MemberKind::file && (mode & S_IFMT) != 0)
            m.unix_mode = static_cast<uint16_t>(mode & 07777);
        return;
    }
    // Comes before the folder bit, so an entry that has both is a link and not a folder.
    if (external & kWindowsReparsePoint) {
        m.kind = MemberKind::link;
        return;
    }
    m.kind = (external & kDosFolder) || name_is_folder ? MemberKind::folder : MemberKind::file;
}

// Where a member lies in the file: its local header up to the end of its data.
struct Extent {
    uint64_t start;
    uint64_t end;
    const Member* member;
};

Result<void> refuse_overlaps(std::span<const unsigned char> archive, const std::vector<Member>& members) {
    std::vector<Extent> extents;
    extents.reserve(members.size());
    for (const Member& m : members) {
        // This checks the local header and the bounds as well, so every member that read_directory
        // returns has passed them.
        Result<std::span<const unsigned char>> data = member_data(archive, m);
        if (!data.ok())
            return data.err();
        // Taken from the located data, because the local header has its own name and extra
        // lengths, which may differ from those in the central directory.
        const auto end = static_cast<uint64_t>(data->data() - archive.data()) + data->size();
        extents.push_back({m.local_header_offset, end, &m});
    }
    // Once sorted by start, comparing neighbours is enough: if each begins at or after the end of
    // the one before, no two overlap. After an extent from 0 to 50, a start of 40 is refused and
    // 50 passes.
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.start < b.start; });
    for (size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].start < extents[i - 1].end)
            return damaged("members " + extents[i - 1].member->name + " and " + extents[i].member->name +
                           " overlap");
    }
    return ok();
}

} // namespace

bool is_encrypted(const Member& member) {
    // The method counts by itself, even when both flag bits are clear.
    return (member.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || member.method == kAes;
}

Result<std::vector<Member>> read_directory(std::span<const unsigned char> archive) {
    Result<Directory> dir = find_directory(archive);
    if (!dir.ok())
        return dir.err();
    std::vector<Member> members;
    members.reserve(dir->entries);
    const std::span<const unsigned char> central = archive.subspan(dir->offset, dir->size);
    size_t at = 0;
    for (uint64_t i = 0; i < dir->entries; ++i) {
        if (central.size() - at < kCentralSize || le32(central.data() + at) != kCentralSignature)
            return damaged("bad central directory entry");
        const unsigned char* h = central.data() + at;
        const size_t name_len = le16(h + 28);
        const size_t extra_len = le16(h + 30);
        const size_t comment_len = le16(h + 32);
        // Three 16-bit lengths add up to at most 196605, so the sum cannot overflow.
        if (central.size() - at - kCentralSize < name_len + extra_len + comment_len)
            return damaged("central directory entry runs past its end");
        const std::span<const unsigned char> name = central.subspan(at + kCentralSize, name_len);
        Member m;
        m.flags = le16(h + 8);
        m.method = le16(h + 10);
        m.crc32 = le32(h + 16);
        m.compressed_size = le32(h + 20);
        m.size = le32(h + 24);
        m.local_header_offset = le32(h + 42);
        m.name = (m.flags & kFlagUtf8) ? std::string(name.begin(), name.end()) : from_cp437(name);
        // Needs the name, for its error text, and the three 32-bit values, which tell it what to
        // replace, so it runs after they are set.
        Result<void> extra = read_zip64_extra(central.subspan(at + kCentralSize + name_len, extra_len), m);
        if (!extra.ok())
            return extra.err();
        // 0xFFFF is the all-ones mark of a value moved to the ZIP64 extra field; it is let through
        // without being looked up there.
        if (le16(h + 34) != 0 && le16(h + 34) != 0xFFFF)
            return fail("split zip archives are not supported");
        classify(m, le16(h + 4), le32(h + 38));
        members.push_back(std::move(m));
        at += kCentralSize + name_len + extra_len + comment_len;
    }
    // Waits until all entries are read, as it compares members with each other and needs their
    // offsets after the ZIP64 values are applied.
    if (Result<void> apart = refuse_overlaps(archive, members); !apart.ok())
        return apart.err();
    return members;
}

Result<std::span<const unsigned char>> member_data(std::span<const unsigned char> archive,
                                                   const Member& member) {
    const uint64_t at = member.local_header_offset;
    if (at > archive.size() || archive.size() - at < kLocalSize ||
        le32(archive.data() + at) != kLocalSignature)
        return damaged("bad local header of " + member.name);
    // Cannot wrap: the offset lies inside the file and at most 131100 bytes are added to it.
    const uint64_t start = at + kLocalSize + le16(archive.data() + at + 26) + le16(archive.data() + at + 28);
    if (start > archive.size() || member.compressed_size > archive.size() - start)
        return damaged("data of " + member.name + " runs past the end of the file");
    return archive.subspan(start, member.compressed_size);
}

} // namespace vmq::zip
