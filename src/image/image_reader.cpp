#include "image/image_reader.h"

#include "platform/os/files.h"

namespace morvask {

bool hasImageExtension(const std::filesystem::path& path, TextView extension)
{
    const Text name = fromUtf8(path.string());
    return name.size() <= 3 ||
           equalsIgnoreCase(TextView(name).substr(name.size() - extension.size()), extension);
}

std::uint64_t equalEntries(ByteView table, std::uint64_t entryOffset, std::size_t entrySize)
{
    constexpr std::size_t leap = 128;
    const ByteView entries = table.sub(entryOffset, leap * entrySize);
    return entries.size() == leap * entrySize && entries.matches(0, entries.sub(entrySize).chars()) ? leap
                                                                                                    : 1;
}

OpenResult readWriteInterface::openFile(const std::filesystem::path& path, TextView extension,
                                        TextView wrongExtension, TextView cannotOpen)
{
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
    baseOffset = 0;
    OpenResult result = readBlockTable(*imageFile_);
    // A table that names the same blocks over and over makes a small file yield entries and output without
    // end. A sound one maps each byte of the file once at most; these leave it ample room.
    constexpr std::uint64_t mostUsesOfAByte = 4;
    constexpr std::uint64_t allowance = 64 * MiB;
    if (result && storedBytes() > cappedProduct(fileSize_, mostUsesOfAByte) + allowance)
        result = OpenResult::refused(u"The image's block table is corrupt.");
    if (!result)
        diskSize_ = 0;
    return result;
}

Mapping readWriteInterface::locateInFile(std::uint64_t diskOffset) const
{
    if (diskOffset >= diskSize_)
        return {};
    Mapping mapping = locate(diskOffset);
    mapping.length = std::min(mapping.length, diskSize_ - diskOffset);
    if (mapping.kind != Mapping::Kind::stored)
        return mapping;
    if (mapping.fileOffset >= fileSize_)
        return {Mapping::Kind::missing, mapping.length};
    // A sector that the end of a truncated file cuts through counts as stored; reading it comes up short.
    const std::uint64_t storedEnd = roundUp(diskOffset + (fileSize_ - mapping.fileOffset), sectorSize);
    mapping.length = std::min(mapping.length, storedEnd - diskOffset);
    return mapping;
}

Mapping readWriteInterface::stretchAt(std::uint64_t offset, std::uint64_t limit) const
{
    if (offset >= size())
        return {Mapping::Kind::missing, limit};
    Mapping stretch = locateInFile(baseOffset + offset);
    while (stretch.length < limit) {
        const Mapping next = locateInFile(baseOffset + offset + stretch.length);
        const bool adjoins =
            next.kind != Mapping::Kind::stored || next.fileOffset == stretch.fileOffset + stretch.length;
        if (next.kind != stretch.kind || !adjoins || next.mayBeIncomplete != stretch.mayBeIncomplete)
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
    return readAt(std::exchange(position_, position_ + roundUp(buffer.size(), sectorSize)), buffer);
}

} // namespace morvask
