#pragma once

// The structures of ext2, ext3 and ext4, as they lie on the disk.

#include "base/byte_view.h"
#include "base/sizes.h"
#include "base/times.h"

namespace morvask {

struct ExtSuperblock {
    static constexpr std::size_t size = 1024;
    static constexpr std::uint64_t primaryOffset = 1024;
    static constexpr std::uint64_t smallestInode = 128;

    ByteView bytes;

    bool hasMagic() const { return bytes.le16(56) == 0xEF53; }
    /// Whether this can be the superblock or one of its backups, rather than a copy in a file or the journal.
    bool isUsableAt(std::uint64_t offset) const;

    std::uint32_t inodesCount() const { return bytes.le32(0); }
    std::uint64_t blocksCount() const
    {
        return bytes.le32(4) | (is64Bit() ? std::uint64_t{bytes.le32(336)} << 32U : 0);
    }
    std::uint64_t firstDataBlock() const { return bytes.le32(20); }
    std::uint64_t blockSize() const { return KiB << (bytes.le32(24) & 31U); }
    std::uint64_t blocksPerGroup() const { return bytes.le32(32); }
    std::uint32_t inodesPerGroup() const { return bytes.le32(40); }
    std::uint64_t inodeSize() const { return revision() == 0 ? smallestInode : bytes.le16(88); }
    std::uint64_t descriptorSize() const { return is64Bit() && bytes.le16(254) > 32 ? bytes.le16(254) : 32; }
    bool hasTypedDirEntries() const { return (incompatibleFeatures() & 0x0002U) != 0; }

    // These need a usable superblock.
    std::uint64_t groupCount() const { return divideRoundingUp(inodesCount(), inodesPerGroup()); }
    /// Where a group's descriptor lies, given where this superblock was found.
    std::uint64_t descriptorOffset(std::uint64_t group, std::uint64_t ownOffset) const;

private:
    std::uint32_t revision() const { return bytes.le32(76); }
    std::uint32_t incompatibleFeatures() const { return bytes.le32(96); }
    bool is64Bit() const { return (incompatibleFeatures() & 0x0080U) != 0; }
    bool hasMetaGroups() const { return (incompatibleFeatures() & 0x0010U) != 0; }
    std::uint64_t firstMetaGroup() const { return bytes.le32(260); }
    std::uint64_t groupStart(std::uint64_t group) const
    {
        return firstDataBlock() + cappedProduct(group, blocksPerGroup());
    }
    bool groupHasSuperblock(std::uint64_t group) const;
};

struct GroupDescriptor {
    /// Exactly as long as the superblock says, so that a short one has no high half.
    ByteView bytes;

    std::uint64_t inodeTableBlock() const { return bytes.le32(8) | (std::uint64_t{bytes.le32(40)} << 32U); }
};

enum class ExtFileType { unknown, regular, directory, symbolicLink, special };

struct ExtInode {
    ByteView bytes;

    std::uint16_t mode() const { return bytes.le16(0); }
    ExtFileType type() const;
    std::uint64_t size() const;
    bool isDeleted() const { return bytes.le16(26) == 0; }
    bool isEncrypted() const { return (flags() & 0x0000'0800U) != 0; }
    bool hasExtents() const { return (flags() & 0x0008'0000U) != 0; }
    bool hasInlineData() const { return (flags() & 0x1000'0000U) != 0; }
    /// A short link keeps its target where the block numbers would be.
    bool isFastLink() const
    {
        return type() == ExtFileType::symbolicLink && size() < blockArea().size() && !hasExtents();
    }

    ByteView blockArea() const { return bytes.sub(40, 60); }
    /// The inline data that did not fit into the block area.
    ByteView inlineTail() const;
    /// The change time stands in for the time of creation.
    FileTimeStructure times() const;

private:
    std::uint32_t flags() const { return bytes.le32(32); }
    ByteView extraFields() const
    {
        return bytes.sub(ExtSuperblock::smallestInode, bytes.le16(ExtSuperblock::smallestInode));
    }
};

struct ExtDirEntry {
    static constexpr std::size_t headerSize = 8;

    ByteView bytes;
    bool isTyped = false;

    std::uint32_t inode() const { return bytes.le32(0); }
    std::size_t recordLength() const { return bytes.le16(4); }
    std::size_t nameLength() const { return isTyped ? bytes.u8(6) : bytes.le16(6); }
    bool isValid() const
    {
        return recordLength() >= headerSize + nameLength() && bytes.has(0, recordLength());
    }
    std::string_view name() const { return bytes.sub(headerSize, nameLength()).chars(); }
    ExtFileType type() const;
};

} // namespace morvask
