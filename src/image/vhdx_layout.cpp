#include "image/vhdx_layout.h"

#include "image/image_reader.h"

namespace morvask {
namespace {

using namespace std::string_view_literals;

constexpr std::uint64_t formatVersionOffset = (64 * KiB) + 66;
/// The file identifier, both headers and both region tables.
constexpr std::uint64_t headerSection = MiB;
constexpr std::array headerOffsets{64 * KiB, 128 * KiB};
constexpr std::array regionTableOffsets{192 * KiB, 256 * KiB};
constexpr std::uint64_t tableSize = 64 * KiB;
constexpr std::uint64_t sectorsPerChunk = std::uint64_t{1} << 23;
constexpr std::uint32_t hasParentFlag = 2;

/// GUIDs in their on-disk byte order.
namespace guid {
constexpr auto blockTable = "\x66\x77\xC2\x2D\x23\xF6\x00\x42\x9D\x64\x11\x5E\x9B\xFD\x4A\x08"sv;
constexpr auto metadata = "\x06\xA2\x7C\x8B\x90\x47\x9A\x4B\xB8\xFE\x57\x5F\x05\x0F\x88\x6E"sv;
constexpr auto fileParameters = "\x37\x67\xA1\xCA\x36\xFA\x43\x4D\xB3\xB6\x33\xF0\xAA\x44\xE7\x6B"sv;
constexpr auto diskSize = "\x24\x42\xA5\x2F\x1B\xCD\x76\x48\xB2\x11\x5D\xBE\xD8\x3B\xF4\xB8"sv;
constexpr auto logicalSectorSize = "\x1D\xBF\x41\x81\x6F\xA9\x09\x47\xBA\x47\xF2\x33\xA8\xFA\xAB\x5F"sv;
} // namespace guid

/// The 32-byte entries of a region or metadata table. Each begins with a GUID.
struct GuidTable {
    static constexpr std::size_t entrySize = 32;

    ByteView entries;

    std::size_t count() const { return entries.size() / entrySize; }
    ByteView at(std::size_t index) const { return entries.sub(index * entrySize, entrySize); }

    std::optional<std::size_t> find(std::string_view guid) const
    {
        for (std::size_t index = 0; index < count(); ++index) {
            if (at(index).matches(0, guid))
                return index;
        }
        return std::nullopt;
    }
};

/// Of the two headers, the one with the higher sequence number is the current one.
struct Header {
    static constexpr std::size_t size = 80;

    Bytes bytes;

    bool isSigned() const { return ByteView(bytes).matches(0, "head"); }
    std::uint64_t sequenceNumber() const { return ByteView(bytes).le64(8); }
    ByteRange log() const
    {
        const std::uint64_t offset = std::min(ByteView(bytes).le64(72), beyondAnyDisk);
        return {offset, offset + ByteView(bytes).le32(68)};
    }
};

std::optional<ByteRange> findLog(const ByteSource& image)
{
    std::optional<Header> current;
    for (const std::uint64_t offset : headerOffsets) {
        Header header{image.readUpTo(offset, Header::size)};
        if (header.isSigned() && (!current || header.sequenceNumber() > current->sequenceNumber()))
            current = std::move(header);
    }
    return current ? std::optional(current->log()) : std::nullopt;
}

struct RegionTable {
    Bytes bytes;

    GuidTable regions() const
    {
        return {ByteView(bytes).sub(16, ByteView(bytes).le32(8) * GuidTable::entrySize)};
    }
    bool isIntact() const { return ByteView(bytes).matches(0, "regi") && regions().count() >= 2; }
    std::uint64_t fileOffset(std::size_t region) const
    {
        return std::min(regions().at(region).le64(16), beyondAnyDisk);
    }
    std::uint32_t length(std::size_t region) const { return regions().at(region).le32(24); }
    ByteRange range(std::size_t region) const
    {
        return {fileOffset(region), fileOffset(region) + length(region)};
    }
};

struct MetadataTable {
    MetadataTable(const ByteSource& file, std::uint64_t offset)
        : image(&file)
        , fileOffset(offset)
        , bytes(file.readUpTo(offset, tableSize))
    {
    }

    GuidTable items() const
    {
        return {ByteView(bytes).sub(32, ByteView(bytes).le16(10) * GuidTable::entrySize)};
    }

    /// The first eight bytes of an item, which is known by its GUID or else by its usual position.
    Bytes value(std::string_view guid, std::size_t usualPosition) const
    {
        const ByteView item = items().at(items().find(guid).value_or(usualPosition));
        return item.empty() ? Bytes() : image->readUpTo(fileOffset + item.le32(16), 8);
    }

    const ByteSource* image;
    std::uint64_t fileOffset;
    Bytes bytes;
};

std::size_t findMetadataRegion(const ByteSource& image, const RegionTable& table)
{
    if (const auto region = table.regions().find(guid::metadata))
        return *region;
    if (const auto other = table.regions().find(guid::blockTable))
        return *other == 0 ? 1 : 0;

    // With both GUIDs damaged it is the second region, unless only the first has the five standard items.
    constexpr std::size_t standardItems = 5;
    const std::size_t inFirst = MetadataTable(image, table.fileOffset(0)).items().count();
    const std::size_t inSecond = MetadataTable(image, table.fileOffset(1)).items().count();
    return (inSecond == 0 || inSecond > standardItems) && inFirst == standardItems ? 0 : 1;
}

} // namespace

VhdxSizes VhdxSizes::overriddenBy(const VhdxSizes& user) const
{
    return {user.diskSize != 0 ? user.diskSize : diskSize, user.blockSize != 0 ? user.blockSize : blockSize,
            user.logicalSectorSize != 0 ? user.logicalSectorSize : logicalSectorSize};
}

bool VhdxSizes::canMapBlocks() const
{
    return isUsableBlockSize(blockSize) && isPowerOfTwoBetween(logicalSectorSize, sectorSize, 4 * KiB);
}

std::uint64_t VhdxSizes::chunkRatio() const
{
    return sectorsPerChunk * logicalSectorSize / blockSize;
}

std::optional<VhdxLayout> VhdxLayout::read(const ByteSource& image)
{
    RegionTable table{image.readUpTo(regionTableOffsets[0], tableSize)};
    if (!table.isIntact())
        table.bytes = image.readUpTo(regionTableOffsets[1], tableSize);
    if (table.regions().count() < 2)
        return std::nullopt;

    const std::size_t metadataRegion = findMetadataRegion(image, table);
    const std::size_t blockTableRegion =
        table.regions().find(guid::blockTable).value_or(metadataRegion == 0 ? 1 : 0);
    const MetadataTable metadata(image, table.fileOffset(metadataRegion));
    const Bytes parameters = metadata.value(guid::fileParameters, 0);

    std::vector<ByteRange> structures{{0, headerSection}};
    if (const auto log = findLog(image))
        structures.push_back(*log);
    for (std::size_t region = 0; region < table.regions().count(); ++region)
        structures.push_back(table.range(region));

    return VhdxLayout{
        .formatVersion = ByteView(image.readUpTo(formatVersionOffset, 2)).le16(0),
        .sizes = {.diskSize = ByteView(metadata.value(guid::diskSize, 1)).le64(0),
                  .blockSize = ByteView(parameters).le32(0),
                  .logicalSectorSize = ByteView(metadata.value(guid::logicalSectorSize, 2)).le32(0)},
        .hasParent = (ByteView(parameters).le32(4) & hasParentFlag) != 0,
        .blockTableOffset = table.fileOffset(blockTableRegion),
        .blockTableLength = table.length(blockTableRegion),
        .structures = std::move(structures),
    };
}

} // namespace morvask
