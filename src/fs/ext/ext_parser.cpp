/*
 * Scans an ext volume into a tree of entries: it finds a usable superblock, follows the
 * directories from the root and links each entry to its parent. The superblock, its offset and
 * volume_ are set first, and all later reads depend on them. Directory names append entries to the
 * same list that is being walked, and their inodes are read before their turn comes. entryMap_
 * ties inode numbers to entries during that walk only. An entry keeps its inode's offset, from
 * which contents and times are read anew on request.
 */
#include "fs/ext/ext_parser.h"

#include "image/sweep.h"

namespace morvask {
namespace {

constexpr std::uint32_t rootInode = 2;

// Mode 0644 is 0x1A4, or 0x100 + 0x80 + 0x20 + 0x04, and so matches -UR, -UW, -GR and -OR.
constexpr std::array<AttributeLetter, 9> letters{{{0x001, u"-OE"},
                                                  {0x002, u"-OW"},
                                                  {0x004, u"-OR"},
                                                  {0x008, u"-GE"},
                                                  {0x010, u"-GW"},
                                                  {0x020, u"-GR"},
                                                  {0x040, u"-UE"},
                                                  {0x080, u"-UW"},
                                                  {0x100, u"-UR"}}};

} // namespace

ScanOutcome ext2Class::runScan()
{
    if (!findSuperblock())
        return ScanOutcome::aborted;
    // A stop request ends this early; what was found until then is still linked and shown.
    parseDirectories();
    progress().setStatus(u"clearing vector....");
    // Nothing after the walk looks up an inode number, and a fresh map gives back the memory that
    // clear() may hold on to.
    entryMap_ = std::unordered_map<std::uint32_t, EntryId>();
    buildEntryTree();
    progress().setStatus(u"filling root entries in  tree....");
    fillTreeControl();
    return ScanOutcome::completed;
}

/// A superblock whose group descriptors do not lead to the root gives way to a backup, which is followed by
/// its own copy of them.
bool ext2Class::findSuperblock()
{
    bool isFound = false;
    const SweepRange range{ExtSuperblock::primaryOffset, volumeLimit(), ExtSuperblock::size};
    sweepSectors(reader(), progress(), range, [&](std::uint64_t offset, ByteView bytes) {
        if (!ExtSuperblock{bytes}.isUsableAt(offset))
            return offset + sectorSize;
        const ByteView found = bytes.sub(0, ExtSuperblock::size);
        // Set before the candidate is proven, because readGroupDescriptors works through these
        // members. When it fails, the next usable superblock overwrites them.
        superblock_.assign(found.begin(), found.end());
        superblockOffset_ = offset;
        setVolumeBytes(cappedProduct(superblock().blocksCount(), superblock().blockSize()));
        volume_ = wholeVolume();
        isFound = readGroupDescriptors();
        return isFound ? endOfSweep : offset + sectorSize;
    });
    return isFound;
}

bool ext2Class::readGroupDescriptors()
{
    // Whatever a refused superblock left in these caches was worked out from its values and must
    // not reach the next one.
    inodeTables_.clear();
    entryMap_.clear();
    ExtInodeEntry& root = mutableEntry(rootEntry);
    root.inodeNumber = rootInode;
    root.inodeOffset = inodeOffsetOf(rootInode);
    if (const Bytes stored = readInode(root.inodeOffset); ExtInode{stored}.type() != ExtFileType::directory)
        return false;
    // With the root in the map, a directory that names inode 2 does not add it a second time.
    entryMap_.emplace(rootInode, rootEntry);
    return true;
}

std::uint64_t ext2Class::inodeOffsetOf(std::uint32_t inodeNumber)
{
    const ExtSuperblock super = superblock();
    // Inode numbers start at 1. With 8192 inodes per group, number 8192 is the last of group 0 and
    // 8193 the first of group 1. Zero would wrap around, and addName keeps it out.
    const std::uint32_t group = (inodeNumber - 1) / super.inodesPerGroup();
    // Each group's descriptor is read once. A table at 0 is remembered too, and stands for a group
    // whose table is not known.
    const auto [table, isNew] = inodeTables_.try_emplace(group);
    if (isNew) {
        progress().setStatus(format(u"parsing group %d  of %d ", group + 1, super.groupCount()));
        const Bytes descriptor =
            volume_.readOrZeros(super.descriptorOffset(group, superblockOffset_), super.descriptorSize());
        table->second = cappedProduct(GroupDescriptor{descriptor}.inodeTableBlock(), super.blockSize());
    }
    // 0 tells the callers that there is no inode to read. Otherwise, with 256-byte inodes, inode 2
    // lies 256 bytes into the table of group 0.
    return table->second == 0
               ? 0
               : table->second + ((inodeNumber - 1) % super.inodesPerGroup() * super.inodeSize());
}

Bytes ext2Class::readInode(std::uint64_t inodeOffset) const
{
    Bytes inode(superblock().inodeSize());
    // Empty for an offset of 0 and for a failed read alike, so callers need only one check.
    return inodeOffset != 0 && volume_.readAt(inodeOffset, inode) ? inode : Bytes();
}

/// The entries are their own work list: each folder found is read when its turn comes.
void ext2Class::parseDirectories()
{
    // One mapper and one set serve all folders, so damaged directories that share blocks are not
    // read over and over.
    BlockMapper mapper(volume_, superblock().blockSize());
    std::unordered_set<std::uint64_t> seenBlocks;
    // entryCount() is asked again each turn because the list grows meanwhile. The walk still ends,
    // since entryMap_ lets each inode number in only once.
    for (EntryId id = rootEntry; id < entryCount() && !progress().stopRequested(); ++id) {
        if (isWorthReporting(id)) {
            progress().setStatus(format(u"parsing inode entry %d  of %d ", id + 1, entryCount()));
            progress().setRange(entryCount());
            progress().setPosition(id + 1);
        }
        if (entry(id).isFolder) {
            const EntryId firstNew = entryCount();
            parseDirectory(id, mapper, seenBlocks);
            // Has to run before the loop reaches the new entries: isFolder, which decides whether
            // they are read as folders, is set there.
            parseInodeTable(firstNew);
        }
    }
    progress().setStatus(format(u"parsed inode entry %d  of %d ", entryCount(), entryCount()));
}

void ext2Class::parseDirectory(EntryId folder, BlockMapper& mapper,
                               std::unordered_set<std::uint64_t>& seenBlocks)
{
    const Bytes stored = readInode(entry(folder).inodeOffset);
    const ExtInode inode{stored};
    // The type may come from the directory entry alone, so the inode itself has the last word.
    if (inode.type() != ExtFileType::directory)
        return;
    if (inode.hasInlineData()) {
        // In place of "." and "..", the parent's number stands in front.
        parseDirEntries(folder, inode.blockArea().sub(sizeof(std::uint32_t)));
        parseDirEntries(folder, inode.inlineTail());
        return;
    }

    const std::uint64_t blockSize = superblock().blockSize();
    const FileData directory = mapper.map(inode);
    StopOnly stopOnly(progress());
    sweepChunks(directory.extents, stopOnly, {0, directory.size, blockSize}, [&](const Chunk& chunk) {
        std::uint64_t offset = roundUp(chunk.offset, blockSize);
        for (; offset < chunk.end(); offset += blockSize) {
            // A block already parsed, for this folder or another, ends this folder here.
            if (!seenBlocks.insert(directory.extents.stretchAt(offset, 1).fileOffset).second)
                return endOfSweep;
            parseDirEntries(folder, chunk.bytes.sub(offset - chunk.offset, blockSize));
        }
        return offset;
    });
}

void ext2Class::parseDirEntries(EntryId folder, ByteView bytes)
{
    for (ExtDirEntry name{bytes, superblock().hasTypedDirEntries()}; name.isValid();
         name.bytes = name.bytes.sub(name.recordLength())) {
        // Unused entries, and the index nodes of a hashed directory, have no inode.
        const bool namesInode = name.inode() != 0 && name.inode() <= superblock().inodesCount();
        if (namesInode && !name.name().empty() && name.name() != "." && name.name() != "..")
            addName(folder, name);
    }
}

void ext2Class::addName(EntryId folder, const ExtDirEntry& name)
{
    if (const auto known = entryMap_.find(name.inode()); known != entryMap_.end()) {
        // Of the names of a hard-linked file, that in the folder with the highest inode counts.
        ExtInodeEntry& file = mutableEntry(known->second);
        // A folder keeps its first parent. For a file linked from folders with inodes 12 and 40,
        // the name in 40 wins whichever is read first; within one folder, the name read last wins.
        if (!file.isFolder && entry(folder).inodeNumber >= entry(file.parentIndex).inodeNumber) {
            file.name = fromUtf8(name.name());
            file.parentIndex = folder;
        }
        return;
    }

    // On volumes without typed directory entries the type is settled later, in parseInodeTable.
    ExtInodeEntry found{{fromUtf8(name.name())}, name.inode(), inodeOffsetOf(name.inode()), name.type()};
    found.parentIndex = folder;
    entryMap_.emplace(name.inode(), addEntry(std::move(found)));
}

std::vector<std::pair<std::uint32_t, EntryId>> ext2Class::sortedByInode(EntryId first) const
{
    std::vector<std::pair<std::uint32_t, EntryId>> sorted;
    for (EntryId id = first; id < entryCount(); ++id)
        sorted.emplace_back(entry(id).inodeNumber, id);
    std::ranges::sort(sorted);
    return sorted;
}

/// The inodes of one folder tend to lie side by side, so in their order one read serves many.
void ext2Class::parseInodeTable(EntryId firstNew)
{
    constexpr std::uint64_t pageSize = 8 * KiB;
    // No page starts here, so the first entry always causes a read.
    std::uint64_t pageOffset = beyondAnyDisk;
    Bytes page;
    for (const auto& [number, id] : sortedByInode(firstNew)) {
        ExtInodeEntry& found = mutableEntry(id);
        // An 8 KiB page holds 32 inodes of 256 bytes; neighbours in the sorted list reuse it.
        if (const std::uint64_t wanted = roundDown(found.inodeOffset, pageSize); wanted != pageOffset) {
            pageOffset = wanted;
            page = volume_.readOrZeros(pageOffset, pageSize);
        }
        // An entry without an inode offset gets an empty view, or the first bytes of the volume
        // would pass for its inode.
        const ExtInode inode{ByteView(page).sub(found.inodeOffset % pageSize,
                                                found.inodeOffset != 0 ? superblock().inodeSize() : 0)};
        // A type given by the directory entry is kept; the inode only fills a gap.
        if (found.type == ExtFileType::unknown)
            found.type = inode.type();
        found.isFolder = found.type == ExtFileType::directory;
        found.size = inode.size();
    }
}

/// A folder lists its children by falling inode number. Devices, pipes and sockets are left out.
void ext2Class::buildEntryTree()
{
    progress().setStatus(u"Maintaining Parent Child....");
    std::size_t linked = 0;
    // Starts after the root, which has no parent to be linked to.
    for (const auto& [number, id] : sortedByInode(rootEntry + 1)) {
        reportLinking(linked++, entryCount());
        if (entry(id).type != ExtFileType::special)
            linkChild(entry(id).parentIndex, id);
    }
}

FileData ext2Class::dataOf(EntryId id) const
{
    const Bytes stored = readInode(entry(id).inodeOffset);
    const ExtInode inode{stored};
    // An inode of another type than the entry's does not describe this file, so no extents are
    // taken from it.
    if (inode.type() != entry(id).type || inode.type() == ExtFileType::unknown)
        return {.isDoubtful = true};
    // A new mapper for each call: one that was kept would refuse the pointer blocks of a file
    // asked for twice.
    return BlockMapper(volume_, superblock().blockSize()).map(inode);
}

EntryTimeTexts ext2Class::getEntryTimeTexts(EntryId id) const
{
    const Bytes stored = readInode(entry(id).inodeOffset);
    const ExtInode inode{stored};
    // Without an inode the texts stay blank, and no dates are made up from missing bytes.
    return stored.empty() ? EntryTimeTexts()
                          : localTimeTexts(inode.times(), attributeLetters(inode.mode(), letters));
}

} // namespace morvask
