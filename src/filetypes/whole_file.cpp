#include "filetypes/whole_file.h"

#include "filetypes/format_records.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"

#include <algorithm>

namespace morvask {
namespace {

/// The size that a RIFF file gives itself counts from behind its first chunk's header, which is padded to an
/// even length.
bool isWholeRiff(ByteView head, std::uint64_t size)
{
    constexpr std::size_t chunkHeader = 8;
    std::uint64_t body = 0;
    if (head.matches(0, "RIFF"))
        body = head.le32(4);
    else if (head.matches(0, "RIFX"))
        body = head.be32(4);
    else
        return false;
    return body != 0 && (size == chunkHeader + body || size == chunkHeader + body + (body % 2));
}

bool endsWith(ByteView tail, std::string_view end)
{
    return tail.size() >= end.size() && tail.matches(tail.size() - end.size(), end);
}

bool isWholePng(ByteView head, ByteView tail)
{
    return head.matches(0, PngChunk::fileSignature) && endsWith(tail, PngChunk::lastChunk);
}

bool isWholeJpeg(ByteView head, ByteView tail)
{
    constexpr std::string_view endOfImage = "\xFF\xD9";
    return beginsAsJpeg(head) && endsWith(tail, endOfImage);
}

/// An icon's directory gives where each of its pictures lies and how long it is; the last ends the file.
bool isWholeIcon(ByteView head, std::uint64_t size)
{
    constexpr std::size_t firstEntry = 6;
    constexpr std::size_t entrySize = 16;
    constexpr std::size_t sizeInEntry = 8;
    constexpr std::size_t offsetInEntry = 12;
    const unsigned pictures = head.le16(4);
    if (head.le16(0) != 0 || (head.le16(2) != 1 && head.le16(2) != 2) || pictures == 0 ||
        !head.has(firstEntry, pictures * entrySize))
        return false;
    std::uint64_t end = 0;
    for (unsigned index = 0; index < pictures; ++index) {
        const std::size_t entry = firstEntry + (index * entrySize);
        end = std::max(end, std::uint64_t{head.le32(entry + offsetInEntry)} + head.le32(entry + sizeInEntry));
    }
    return end == size;
}

/// Its end record, with its comment, ends the file; a local header lies in its first bytes, at its start or
/// behind a program or a script that runs it. Other bytes in front of it are another file's.
bool isWholeZip(ByteView head, ByteView tail)
{
    const std::size_t member = head.chars().find(ZipLocalHeader::signature);
    if (member == std::string_view::npos || (member != 0 && !beginsAsAStubOfAZip(head)) ||
        tail.size() < ZipEndRecord::fixedSize)
        return false;
    for (std::size_t at = tail.chars().rfind(ZipEndRecord::signature, tail.size() - ZipEndRecord::fixedSize);
         at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : tail.chars().rfind(ZipEndRecord::signature, at - 1)) {
        if (at + ZipEndRecord{tail.sub(at)}.size() == tail.size())
            return true;
    }
    return false;
}

/// An archive of whole blocks that ends in the two empty ones that mark its end.
bool isWholeTar(ByteView head, ByteView tail, std::uint64_t size)
{
    constexpr std::size_t endMark = 2 * TarHeader::blockSize;
    return size % TarHeader::blockSize == 0 && TarHeader{head}.isValid() && tail.size() >= endMark &&
           tail.sub(tail.size() - endMark).isAllZero();
}

/// The bytes of a file from an offset on, from its first bytes or its last, whichever holds them; none where
/// neither does.
ByteView bytesAt(ByteView head, ByteView tail, std::uint64_t size, std::uint64_t offset, std::uint64_t length)
{
    if (head.has(offset, length))
        return head.sub(offset, length);
    const std::uint64_t tailOffset = size - tail.size();
    if (offset >= tailOffset && tail.has(offset - tailOffset, length))
        return tail.sub(offset - tailOffset, length);
    return {};
}

/// Its table of sectors ends where the file does: the last sector that the table holds is in use, and none
/// behind it. Where neither end of the file holds the table's last sector, nothing shows that it does.
bool isWholeCompoundFile(ByteView head, ByteView tail, std::uint64_t size)
{
    constexpr std::uint16_t littleEndianMark = 0xFFFE;
    constexpr std::size_t tableSectorsOffset = 44;
    constexpr std::size_t firstTableSectorsOffset = 76;
    constexpr std::size_t tableSectorsInHeader = 109;
    constexpr std::uint32_t freeSector = 0xFFFFFFFF;
    const unsigned shift = head.le16(30);
    if (!head.matches(0, CompoundFileHeader::signature) || head.le16(28) != littleEndianMark ||
        (shift != 9 && shift != 12))
        return false;
    const std::uint64_t sectorSize = std::uint64_t{1} << shift;
    const std::uint64_t entriesPerSector = sectorSize / 4;
    if (size < 2 * sectorSize || size % sectorSize != 0)
        return false;
    const std::uint64_t sectors = (size / sectorSize) - 1;
    const std::uint64_t tableSectors = head.le32(tableSectorsOffset);
    if (tableSectors == 0 || tableSectors > tableSectorsInHeader ||
        tableSectors * entriesPerSector < sectors || (tableSectors - 1) * entriesPerSector >= sectors)
        return false;
    const std::uint32_t lastTableSector = head.le32(firstTableSectorsOffset + (4 * (tableSectors - 1)));
    if (lastTableSector >= sectors)
        return false;
    const ByteView table = bytesAt(head, tail, size, (lastTableSector + 1) * sectorSize, sectorSize);
    if (table.empty())
        return false;
    const std::uint64_t firstEntry = (tableSectors - 1) * entriesPerSector;
    for (std::uint64_t sector = firstEntry; sector < firstEntry + entriesPerSector; ++sector) {
        const bool isFree = table.le32(4 * (sector - firstEntry)) == freeSector;
        if (sector + 1 == sectors ? isFree : sector >= sectors && !isFree)
            return false;
    }
    return true;
}

} // namespace

bool isWholeFileOfAKnownType(ByteView head, ByteView tail, std::uint64_t size)
{
    return isWholeFileOfABinaryType(head, tail, size) ||
           (head.size() < size && isWholeMarkup(head, tail, size));
}

bool isWholeFileOfABinaryType(ByteView head, ByteView tail, std::uint64_t size)
{
    return isWholeRiff(head, size) || isWholePng(head, tail) || isWholeJpeg(head, tail) ||
           isWholeZip(head, tail) || isWholeTar(head, tail, size) || isWholeCompoundFile(head, tail, size) ||
           isWholeIcon(head, size);
}

} // namespace morvask
