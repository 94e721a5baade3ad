#pragma once

// The structures of HFS+, as they lie on the disk. All numbers are big-endian.

#include "base/sizes.h"
#include "base/text.h"
#include "base/times.h"

namespace morvask {

/// The number of a file or folder in the catalog.
using Cnid = std::uint32_t;

/// Eight runs of blocks, of which the unused ones are zero.
class HfsExtentRecord {
public:
    static constexpr std::size_t size = 64;

    struct Run {
        std::uint32_t startBlock = 0;
        std::uint32_t blockCount = 0;
    };

    HfsExtentRecord() = default;
    explicit HfsExtentRecord(ByteView bytes)
    {
        for (std::size_t index = 0; index < runs.size(); ++index)
            runs[index] = {bytes.be32(8 * index), bytes.be32((8 * index) + 4)};
    }

    std::array<Run, 8> runs{};
};

struct HfsFork {
    ByteView bytes;

    std::uint64_t logicalSize() const { return bytes.be64(0); }
    HfsExtentRecord extents() const { return HfsExtentRecord(bytes.sub(16)); }
};

struct HfsNode {
    static constexpr std::size_t descriptorSize = 14;
    static constexpr std::size_t smallestSize = 512;
    static constexpr std::size_t largestSize = 32 * KiB;

    static constexpr bool isNodeSize(std::size_t size)
    {
        return isPowerOfTwoBetween(size, smallestSize, largestSize);
    }

    /// Exactly one node.
    ByteView bytes;

    std::uint32_t nextNode() const { return bytes.be32(0); }
    bool isLeaf() const { return bytes.u8(8) == 0xFF; }
    bool isHeader() const { return bytes.u8(8) == 1 && recordCount() != 0; }
    std::size_t recordCount() const { return std::min<std::size_t>(bytes.be16(10), bytes.size() / 2); }
    std::size_t recordOffset(std::size_t index) const { return bytes.be16(bytes.size() - (2 * (index + 1))); }
    /// From the record's start to the node's end.
    ByteView record(std::size_t index) const
    {
        return recordOffset(index) < descriptorSize ? ByteView() : bytes.sub(recordOffset(index));
    }

    /// The test of the scan, for bytes that nothing says are a node.
    bool looksLikeLeaf() const
    {
        constexpr std::size_t mostRecords = 999;
        return isLeaf() && bytes.u8(9) != 0 && recordOffset(0) == descriptorSize && recordCount() >= 1 &&
               recordCount() <= mostRecords;
    }

    // Of the header node.
    std::uint32_t firstLeafNode() const { return bytes.be32(descriptorSize + 10); }
    std::size_t nodeSize() const { return bytes.be16(descriptorSize + 18); }
    std::uint32_t totalNodes() const { return bytes.be32(descriptorSize + 22); }
    /// One bit for each of the first nodes, set when it is in use.
    ByteView nodeMap() const { return record(2).sub(0, recordOffset(3) - recordOffset(2)); }
};

struct HfsOverflowRecord {
    static constexpr std::size_t keySize = 12;

    ByteView bytes;

    bool isValid() const { return bytes.has(keySize, HfsExtentRecord::size); }
    std::uint8_t forkType() const { return bytes.u8(2); }
    Cnid fileID() const { return bytes.be32(4); }
    std::uint32_t startBlock() const { return bytes.be32(8); }
    HfsExtentRecord extents() const { return HfsExtentRecord(bytes.sub(keySize)); }
};

struct HfsCatalogRecord {
    /// From the key on.
    ByteView bytes;

    Cnid parentID() const { return bytes.be32(2); }
    Text name() const { return fromUtf16Be(bytes.sub(8, 2 * nameLength())); }
    bool isFolder() const { return data().be16(0) == 1; }
    Cnid id() const { return data().be32(8); }

    bool isValid() const
    {
        constexpr std::size_t longestName = 255;
        const bool hasData =
            isFolder() ? data().has(0, 12) : data().be16(0) == 2 && data().has(0, 168) && id() <= INT32_MAX;
        return hasData && id() != 0 && nameLength() >= 1 && nameLength() <= longestName &&
               keyLength() >= 6 + (2 * nameLength());
    }

    // Of files.
    std::uint32_t createDate() const { return data().be32(12); }
    std::uint32_t contentModDate() const { return data().be32(16); }
    std::uint32_t accessDate() const { return data().be32(24); }
    std::uint16_t fileMode() const { return data().be16(42); }
    bool isCompressed() const { return (data().u8(41) & 0x20U) != 0; }
    bool isHardLink() const { return data().matches(48, "hlnkhfs+") || data().matches(48, "fdrpMACS"); }
    HfsFork dataFork() const { return {data().sub(88)}; }

private:
    std::size_t keyLength() const { return bytes.be16(0); }
    std::size_t nameLength() const { return bytes.be16(6); }
    ByteView data() const { return bytes.sub(2 + keyLength()); }
};

/// A date that was never set is 0, the first moment of 1904, and stays that.
inline Instant instantOfHfsDate(std::uint32_t date)
{
    constexpr std::int64_t secondsFrom1904To1970 = 2'082'844'800;
    return {date - secondsFrom1904To1970};
}

} // namespace morvask
