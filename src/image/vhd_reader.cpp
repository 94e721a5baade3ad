#include "image/vhd_reader.h"

namespace morvask {
namespace {

constexpr TextView notVhdMessage = u"Not a vhd file";
constexpr std::size_t entrySize = 4;
constexpr std::uint32_t unallocatedEntry = 0xFFFFFFFF;

/// The copy of the footer and the dynamic disk header behind it.
struct VhdHeaders {
    static constexpr std::size_t footerSize = 512;
    static constexpr std::size_t size = footerSize + 1024;
    static constexpr std::uint32_t differencingDisk = 4;

    ByteView bytes;

    std::uint64_t diskSize() const { return bytes.be64(48); }
    bool isDifferencing() const { return bytes.be32(60) == differencingDisk; }
    bool isDynamic() const { return bytes.matches(footerSize, "cxsparse"); }
    std::uint64_t tableOffset() const { return bytes.be64(footerSize + 16); }
    std::uint32_t tableEntries() const { return bytes.be32(footerSize + 28); }
    std::uint32_t blockSize() const { return bytes.be32(footerSize + 32); }
};

/// The footer that ends the file, unless the file was cut short.
std::optional<ByteRange> findFooter(const ByteSource& image)
{
    if (image.size() < VhdHeaders::footerSize)
        return std::nullopt;
    const std::uint64_t footer = image.size() - VhdHeaders::footerSize;
    return ByteView(image.readUpTo(footer, 8)).matches(0, "conectix")
               ? std::optional<ByteRange>({footer, image.size()})
               : std::nullopt;
}

} // namespace

OpenResult FileReadSeekVHD::open(const std::filesystem::path& path)
{
    return openFile(path, u"vhd", notVhdMessage, u"Invalid handle ...");
}

OpenResult FileReadSeekVHD::readBlockTable(const ByteSource& image)
{
    const Bytes start = image.readUpTo(0, VhdHeaders::size);
    const VhdHeaders headers{start};
    if (!headers.isDynamic() || !isUsableBlockSize(headers.blockSize()))
        return OpenResult::refused(notVhdMessage);
    blockSize_ = headers.blockSize();
    hasParent_ = headers.isDifferencing();
    const std::uint64_t tableLength =
        std::min<std::uint64_t>(headers.tableEntries(), mostVhdOrVdiBlocks) * entrySize;
    blockTable_ = image.readUpTo(headers.tableOffset(), tableLength);
    setDiskSize(headers.diskSize());

    const std::uint64_t tableOffset = std::min(headers.tableOffset(), beyondAnyDisk);
    // The table takes whole sectors.
    std::vector<ByteRange> structures{{0, VhdHeaders::size},
                                      {tableOffset, roundUp(tableOffset + tableLength, sectorSize)}};
    if (const auto footer = findFooter(image))
        structures.push_back(*footer);
    setLayout({blockSize_, {tableOffset, tableOffset + tableLength}, std::move(structures)});
    return {};
}

Mapping FileReadSeekVHD::locate(std::uint64_t diskOffset) const
{
    const std::uint64_t entryOffset = diskOffset / blockSize_ * entrySize;
    const std::uint64_t within = diskOffset % blockSize_;
    if (!ByteView(blockTable_).has(entryOffset, entrySize))
        return {};
    const std::uint32_t firstSector = ByteView(blockTable_).be32(entryOffset);
    if (firstSector == unallocatedEntry)
        return {hasParent_ ? Mapping::Kind::missing : Mapping::Kind::unallocated, blockSize_ - within};
    // Each block begins with a bitmap of one bit per sector, padded to whole sectors. In a differencing disk
    // it tells which sectors the parent holds; since that is not read, any of them may be.
    const std::uint64_t bitmapSize = roundUp(divideRoundingUp(blockSize_ / sectorSize, 8), sectorSize);
    return {Mapping::Kind::stored, blockSize_ - within, (firstSector * sectorSize) + bitmapSize + within,
            hasParent_};
}

} // namespace morvask
