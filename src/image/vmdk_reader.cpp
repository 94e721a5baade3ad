#include "image/vmdk_reader.h"

#include <sstream>
#include <unordered_set>

namespace morvask {
namespace {

constexpr std::size_t entrySize = 4;
/// Grain table entries below this are no sectors: 0 is unallocated, 1 is zeroed.
constexpr std::uint32_t zeroedGrain = 1;
constexpr std::uint32_t firstGrainSector = 2;
constexpr std::uint64_t longestDescriptor = 1 * MiB;
constexpr std::uint64_t mostGrainTables = 4 * MiB;
/// The format fixes a grain table at this many entries. What a header claims beyond them is missing.
constexpr std::uint64_t mostEntriesPerTable = 512;

struct SparseHeader {
    static constexpr std::uint32_t compressedGrainsFlag = 1U << 16;

    ByteView bytes;

    bool hasMagic() const { return bytes.matches(0, "KDMV"); }
    bool isCompressed() const { return (bytes.le32(8) & compressedGrainsFlag) != 0; }
    std::uint64_t capacity() const { return sectorsToBytes(bytes.le64(12)); }
    std::uint64_t grainSize() const { return sectorsToBytes(bytes.le64(20)); }
    std::uint64_t descriptorOffset() const { return sectorsToBytes(bytes.le64(28)); }
    std::uint64_t descriptorSize() const { return sectorsToBytes(bytes.le64(36)); }
    std::uint32_t entriesPerTable() const { return bytes.le32(44); }
    std::uint64_t redundantDirectory() const { return sectorsToBytes(bytes.le64(48)); }
    std::uint64_t primaryDirectory() const { return sectorsToBytes(bytes.le64(56)); }
    std::uint64_t directory() const
    {
        return redundantDirectory() != 0 ? redundantDirectory() : primaryDirectory();
    }
};

/// The header, the descriptor, both grain directories and every grain table that they name in the file.
FileLayout layoutOf(const ByteSource& image, const SparseHeader& header, std::uint64_t tables,
                    std::uint64_t tableLength)
{
    const std::uint64_t directoryLength = tables * entrySize;
    FileLayout layout{
        .blockSize = header.grainSize(),
        .blockTable = {header.directory(), header.directory() + directoryLength},
        .structures = {{0, sectorSize},
                       {header.descriptorOffset(), header.descriptorOffset() + header.descriptorSize()}}};
    for (const std::uint64_t directory : {header.redundantDirectory(), header.primaryDirectory()}) {
        if (directory == 0)
            continue;
        layout.structures.push_back({directory, directory + directoryLength});
        const Bytes entries = image.readUpTo(directory, directoryLength);
        for (std::size_t entry = 0; entry < entries.size() / entrySize; ++entry) {
            const std::uint64_t table = sectorsToBytes(ByteView(entries).le32(entry * entrySize));
            if (table != 0 && table < image.size())
                layout.structures.push_back({table, table + tableLength});
        }
    }
    return layout;
}

struct VmdkExtent {
    std::uint64_t sectors = 0;
    std::string type;
};

/// The text that describes a disk. Its extent lines read: RW 4192256 SPARSE "disk.vmdk"
struct VmdkDescriptor {
    explicit VmdkDescriptor(std::string_view text)
        : hasCreateType(text.find("createType=\"") != std::string_view::npos)
    {
        // A disk without a parent names none as "ffffffff".
        constexpr std::string_view parentKey = "parentCID=";
        std::istringstream lines{std::string(text.substr(0, text.find('\0')))};
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(parentKey))
                hasParent = !line.substr(parentKey.size()).starts_with("ffffffff");
            std::istringstream words(line);
            std::string access;
            VmdkExtent extent;
            if (words >> access >> extent.sectors >> extent.type &&
                (access == "RW" || access == "RDONLY" || access == "NOACCESS"))
                extents.push_back(extent);
        }
    }

    /// A second extent, or one of another type, keeps its data in another file.
    bool isSelfContained() const
    {
        return hasCreateType && extents.size() == 1 && equalsIgnoreCase(fromUtf8(extents[0].type), u"SPARSE");
    }

    bool hasCreateType;
    /// What a child disk does not hold lies in its parent, which is not read.
    bool hasParent = false;
    std::vector<VmdkExtent> extents;
};

} // namespace

OpenResult FileReadSeekVmdk::open(const std::filesystem::path& path)
{
    return openFile(path, {}, {}, {});
}

OpenResult FileReadSeekVmdk::readBlockTable(const ByteSource& image)
{
    const Bytes start = image.readUpTo(0, sectorSize);
    const SparseHeader header{start};
    grainSize_ = header.grainSize();
    tableSpan_ = cappedProduct(grainSize_, header.entriesPerTable());
    if (!header.hasMagic() || header.isCompressed() || header.directory() == 0 || tableSpan_ == 0)
        return OpenResult::refused();

    const Bytes text =
        image.readUpTo(header.descriptorOffset(), std::min(header.descriptorSize(), longestDescriptor));
    const VmdkDescriptor descriptor(ByteView(text).chars());
    const std::uint64_t tables = divideRoundingUp(header.capacity(), tableSpan_);
    if (!descriptor.isSelfContained() || tables > mostGrainTables)
        return OpenResult::refused();

    hasParent_ = descriptor.hasParent;
    setDiskSize(sectorsToBytes(descriptor.extents[0].sectors));
    grainDirectory_ = image.readUpTo(header.directory(), tables * entrySize);
    const std::uint64_t tableLength =
        std::min<std::uint64_t>(header.entriesPerTable(), mostEntriesPerTable) * entrySize;
    setLayout(layoutOf(image, header, tables, tableLength));
    return readGrainTables(image, tableLength);
}

OpenResult FileReadSeekVmdk::readGrainTables(const ByteSource& image, std::uint64_t tableLength)
{
    grainTables_.assign(grainDirectory_.size() / entrySize, {});
    std::unordered_set<std::uint32_t> tableSectors;
    std::uint64_t loaded = 0;
    for (std::size_t index = 0; index < grainTables_.size(); ++index) {
        const std::uint32_t sector = ByteView(grainDirectory_).le32(index * entrySize);
        // A table that the file does not reach is lost, and what it maps is missing. Nothing is kept for it,
        // so that a directory of such tables cannot fill the memory.
        if (sector == 0 || sectorsToBytes(sector) >= image.size())
            continue;
        // Each table has sectors of its own, so a directory that names one twice is forged.
        if (!tableSectors.insert(sector).second)
            return OpenResult::refused();
        Bytes table = image.readUpTo(sector * sectorSize, tableLength);
        // A table of zeros maps no grain, as a directory entry of 0 does, and is kept as one.
        if (table.size() == tableLength && ByteView(table).isAllZero()) {
            std::fill_n(grainDirectory_.begin() + static_cast<std::ptrdiff_t>(index * entrySize), entrySize,
                        0);
            continue;
        }
        loaded += table.size();
        // Tables that add up to more than the file must overlap.
        if (loaded > image.size())
            return OpenResult::refused();
        grainTables_[index] = std::move(table);
    }
    return {};
}

Mapping FileReadSeekVmdk::locate(std::uint64_t diskOffset) const
{
    const std::uint64_t tableIndex = diskOffset / tableSpan_;
    const std::uint64_t withinTable = diskOffset % tableSpan_;
    if (tableIndex >= grainTables_.size())
        return {};
    const Mapping::Kind notHere = hasParent_ ? Mapping::Kind::missing : Mapping::Kind::unallocated;
    if (ByteView(grainDirectory_).le32(tableIndex * entrySize) == 0)
        return {notHere, tableSpan_ - withinTable};

    const ByteView table = grainTables_[tableIndex];
    const std::uint64_t entryOffset = withinTable / grainSize_ * entrySize;
    if (!table.has(entryOffset, entrySize))
        return {Mapping::Kind::missing, tableSpan_ - withinTable};
    const std::uint64_t within = withinTable % grainSize_;
    const std::uint32_t grain = table.le32(entryOffset);
    if (grain < firstGrainSector)
        return {grain == zeroedGrain ? Mapping::Kind::unallocated : notHere,
                cappedProduct(equalEntries(table, entryOffset, entrySize), grainSize_) - within};
    return {Mapping::Kind::stored, grainSize_ - within, (grain * sectorSize) + within};
}

} // namespace morvask
