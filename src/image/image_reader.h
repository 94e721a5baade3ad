#pragma once

#include "base/byte_streams.h"
#include "base/sizes.h"
#include "base/text.h"
#include "image/block_placement.h"
#include "image/mapped_bytes.h"
#include "platform/os/handle.h"

#include <filesystem>
#include <memory>

namespace morvask {

/// Whether an image can be used and, when it cannot, what to tell the user (which may be nothing).
struct [[nodiscard]] OpenResult {
    bool opened = true;
    TextView message = {};

    static OpenResult refused(TextView message = {}) { return {false, message}; }
    explicit operator bool() const { return opened; }
};

/// Reads the virtual disk inside an image file. Despite its name it never writes.
///
/// A format only has to say where an offset lies (`locate`); the reading is done here. All offsets
/// are relative to `baseOffset`. The const operations may be used from several threads at once.
///
/// A table that contradicts itself still opens, since what it maps right is worth having: a block that it
/// places on bytes that something else holds reads as it is, and no copy of it counts as whole.
class readWriteInterface : public MappedBytes {
public:
    virtual OpenResult open(const std::filesystem::path& path) = 0;
    /// Opens an image that is already at hand.
    OpenResult openSource(std::unique_ptr<ByteSource> image);

    std::uint64_t size() const override { return diskSize_ - std::min(diskSize_, baseOffset); }
    Mapping stretchAt(std::uint64_t offset, std::uint64_t limit) const override;
    bool readStored(const Mapping& stretch, MutableBytes buffer) const override;

    /// Stands at the start of the sector that holds `offset`. False beyond the end of the disk.
    [[nodiscard]] bool seek(std::uint64_t offset);
    /// `readAt` the current position, which moves on behind the data.
    [[nodiscard]] bool read(MutableBytes buffer);

    std::uint64_t totalSectors() const { return diskSize_ / sectorSize; }
    os::FileIdentity imageIdentity() const { return imageIdentity_; }
    const BlockTableFaults& blockTableFaults() const { return faults_; }
    /// What the user is to be told of the faults, in a sentence for each; empty for a sound image.
    Text tableDamage() const;

    /// The start of the volume being worked on.
    std::uint64_t baseOffset = 0;

protected:
    /// The steps of `open` that all formats share. An empty `extension` accepts every name.
    OpenResult openFile(const std::filesystem::path& path, TextView extension, TextView wrongExtension,
                        TextView cannotOpen);

    /// Reads the format's tables and calls `setDiskSize`, and `setLayout` for its blocks to be checked.
    virtual OpenResult readBlockTable(const ByteSource& image) = 0;
    /// Where this byte of the disk lies, and for how long. The answer need not look past its block.
    virtual Mapping locate(std::uint64_t diskOffset) const = 0;

    void setDiskSize(std::uint64_t bytes)
    {
        diskSize_ = roundDown(std::min(bytes, beyondAnyDisk), sectorSize);
    }
    void setLayout(FileLayout layout) { layout_ = std::move(layout); }

private:
    /// Walks the table once, before anything is read.
    void findTableFaults();
    Mapping locateInFile(std::uint64_t diskOffset) const;
    void cutAtEndOfFile(std::uint64_t diskOffset, Mapping& mapping) const;
    void markSharedBlock(std::uint64_t diskOffset, Mapping& mapping) const;

    std::unique_ptr<ByteSource> imageFile_;
    os::FileIdentity imageIdentity_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t diskSize_ = 0;
    std::uint64_t position_ = 0;
    FileLayout layout_;
    BlockTableFaults faults_;
};

/// Whether a path ends in these letters, in any case. Paths of up to three characters always pass.
bool hasImageExtension(const std::filesystem::path& path, TextView extension);

/// Twice what the 2 TiB that VHD and VDI images reach need, with their usual blocks.
inline constexpr std::uint64_t mostVhdOrVdiBlocks = std::uint64_t{1} << 22U;

/// A number of table entries, from the given one on, that are all the same; at least one.
/// It lets a reader leap over the empty parts of a vast disk.
std::uint64_t equalEntries(ByteView table, std::uint64_t entryOffset, std::size_t entrySize);

/// Whether a block of this size can be mapped in whole sectors.
constexpr bool isUsableBlockSize(std::uint64_t bytes)
{
    return bytes != 0 && bytes % sectorSize == 0;
}

} // namespace morvask
