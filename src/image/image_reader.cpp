/*
 * Turns a format's answers about where disk offsets lie into checked, merged stretches and reads.
 * Opening resets the state, has the format read its table, bounds the stored bytes by the file's
 * size and only then records the table's faults. After that, locateInFile clips what locate says
 * to the disk, the file's end and the shared blocks, and stretchAt joins neighbours that agree.
 * seek and read add a position of their own, which the const operations do not touch.
 */
#include "image/image_reader.h"

#include "platform/os/files.h"

namespace morvask {

bool hasImageExtension(const std::filesystem::path& path, TextView extension)
{
    const Text name = fromUtf8(path.string());
    // Names that reach the subtraction have at least four characters, so an extension of up to
    // four cannot make it wrap. An empty one matches the empty tail.
    return name.size() <= 3 ||
           equalsIgnoreCase(TextView(name).substr(name.size() - extension.size()), extension);
}

std::uint64_t equalEntries(ByteView table, std::uint64_t entryOffset, std::size_t entrySize)
{
    constexpr std::size_t leap = 128;
    const ByteView entries = table.sub(entryOffset, leap * entrySize);
    // Comparing the entries with themselves moved on by one proves them all equal: with 4-byte
    // entries, bytes 0 to 507 must equal bytes 4 to 511. With fewer than 128 entries left, the
    // answer is 1.
    return entries.size() == leap * entrySize && entries.matches(0, entries.sub(entrySize).chars()) ? leap
                                                                                                    : 1;
}

OpenResult readWriteInterface::openFile(const std::filesystem::path& path, TextView extension,
                                        TextView wrongExtension, TextView cannotOpen)
{
    // Cleared first, so that a refusal below leaves size() at 0 and not at the previous image's.
    diskSize_ = 0;
    if (!hasImageExtension(path, extension))
        return OpenResult::refused(wrongExtension);
    auto file = os::InputFile::open(path);
    if (!file)
        return OpenResult::refused(cannotOpen);
    imageIdentity_ = file->identity();
    return openSource(std::move(file));
}

OpenResult readWriteInterface::openSource(std::unique_ptr<ByteSource> image)
{
    imageFile_ = std::move(image);
    fileSize_ = imageFile_->size();
    position_ = 0;
    // storedBytes below counts from baseOffset on and looks at faults_, so both must be reset for
    // it to measure the whole of the new disk.
    baseOffset = 0;
    layout_ = {};
    faults_ = {};
    OpenResult result = readBlockTable(*imageFile_);
    // A table that names the same blocks over and over makes a small file yield entries and output without
    // end. A sound one maps each byte of the file once at most; these leave it ample room.
    constexpr std::uint64_t mostUsesOfAByte = 4;
    constexpr std::uint64_t allowance = 64 * MiB;
    // A file of 100 MiB may map up to 464 MiB. Blocks behind the end of the file are missing by
    // now and do not count.
    if (result && storedBytes() > cappedProduct(fileSize_, mostUsesOfAByte) + allowance)
        result = OpenResult::refused(u"The image's block table is corrupt.");
    if (result)
        findTableFaults();
    else
        diskSize_ = 0;
    return result;
}

void readWriteInterface::findTableFaults()
{
    BlockPlacement placement(std::move(layout_), fileSize_);
    for (std::uint64_t offset = 0; offset < diskSize_;) {
        // locateInFile would turn blocks behind the end of the file into missing ones, and the
        // placement would never hear of them. The length must be above 0, or the walk would not
        // advance.
        const Mapping block = locate(offset);
        const std::uint64_t length = std::min(block.length, diskSize_ - offset);
        if (block.kind == Mapping::Kind::stored)
            placement.addBlock(offset, block.fileOffset, length);
        offset += length;
    }
    faults_ = placement.faults();
}

Text readWriteInterface::tableDamage() const
{
    Text sentences;
    const auto add = [&sentences](TextView sentence) {
        sentences.append(sentences.empty() ? u"" : u" ").append(sentence);
    };
    if (faults_.isTableOutsideFile)
        add(u"The image's block table lies outside the file, which may have been cut short: the data that it "
            u"maps cannot be found.");
    if (faults_.bytesBeyondEnd != 0 && faults_.bytesWithin == 0)
        add(u"The image file ends before its data: it may have been cut short, and nothing of the disk can be "
            u"read.");
    else if (faults_.bytesBeyondEnd != 0)
        add(u"The image file ends before the last of its data: it may have been cut short. Files that read "
            u"from what is missing are named as possibly different.");
    if (faults_.isSharing())
        add(u"The image's block table is damaged: it places blocks of the disk on the same bytes of the file, "
            u"or on the image's own tables. Files that read from those blocks are named as possibly "
            u"different.");
    return sentences;
}

Mapping readWriteInterface::locateInFile(std::uint64_t diskOffset) const
{
    if (diskOffset >= diskSize_)
        return {};
    Mapping mapping = locate(diskOffset);
    mapping.length = std::min(mapping.length, diskSize_ - diskOffset);
    if (mapping.kind == Mapping::Kind::stored)
        cutAtEndOfFile(diskOffset, mapping);
    // A sound image shares no blocks, and its reads should cost nothing for what unsound ones need.
    if (!faults_.sharedBlocks.empty())
        markSharedBlock(diskOffset, mapping);
    return mapping;
}

void readWriteInterface::cutAtEndOfFile(std::uint64_t diskOffset, Mapping& mapping) const
{
    if (mapping.fileOffset >= fileSize_) {
        mapping = {Mapping::Kind::missing, mapping.length};
        return;
    }
    // A sector that the end of a truncated file cuts through counts as stored; reading it comes up short.
    const std::uint64_t storedEnd = roundUp(diskOffset + (fileSize_ - mapping.fileOffset), sectorSize);
    mapping.length = std::min(mapping.length, storedEnd - diskOffset);
}

void readWriteInterface::markSharedBlock(std::uint64_t diskOffset, Mapping& mapping) const
{
    const std::vector<ByteRange>& shared = faults_.sharedBlocks;
    // The ranges are in order and apart, so this is the first one that ends behind diskOffset.
    // With a range from 100 to 200, a mapping at 50 is cut to 50 bytes, one at 100 is shared for
    // up to 100, and one at 200 is past it.
    const auto next = std::ranges::upper_bound(shared, diskOffset, {}, &ByteRange::end);
    if (next == shared.end())
        return;
    if (next->begin > diskOffset) {
        mapping.length = std::min(mapping.length, next->begin - diskOffset);
        return;
    }
    mapping.isShared = true;
    mapping.length = std::min(mapping.length, next->end - diskOffset);
}

Mapping readWriteInterface::stretchAt(std::uint64_t offset, std::uint64_t limit) const
{
    if (offset >= size())
        return {Mapping::Kind::missing, limit};
    Mapping stretch = locateInFile(baseOffset + offset);
    while (stretch.length < limit) {
        const Mapping next = locateInFile(baseOffset + offset + stretch.length);
        // Holes have no place in the file and so adjoin whatever their offsets; stored pieces must
        // follow one another there, since readStored reads a stretch in one go.
        const bool adjoins =
            next.kind != Mapping::Kind::stored || next.fileOffset == stretch.fileOffset + stretch.length;
        if (next.kind != stretch.kind || !adjoins || next.mayBeIncomplete != stretch.mayBeIncomplete ||
            next.isShared != stretch.isShared)
            break;
        stretch.length += next.length;
    }
    stretch.length = std::min(stretch.length, limit);
    return stretch;
}

bool readWriteInterface::readStored(const Mapping& stretch, MutableBytes buffer) const
{
    const std::size_t delivered = imageFile_->readAt(stretch.fileOffset, buffer);
    std::ranges::fill(buffer.subspan(delivered), std::uint8_t{0});
    return delivered == buffer.size() && !stretch.mayBeIncomplete;
}

bool readWriteInterface::seek(std::uint64_t offset)
{
    position_ = roundDown(std::min(offset, beyondAnyDisk), sectorSize);
    return position_ < size();
}

bool readWriteInterface::read(MutableBytes buffer)
{
    // The position moves on before the read, even one that fails, and by whole sectors, so that it
    // stays aligned: with 512-byte sectors, 700 bytes move it by 1024.
    return readAt(std::exchange(position_, position_ + roundUp(buffer.size(), sectorSize)), buffer);
}

} // namespace morvask
