#pragma once

#include <cstdint>
#include <vector>

namespace morvask {

/// A stretch of bytes, of a disk or of an image file.
struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;

    std::uint64_t length() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

/// Where a format keeps in its image file what is not the disk's data.
struct FileLayout {
    /// The unit in which the table maps the disk. 0 leaves the blocks unchecked.
    std::uint64_t blockSize = 0;
    /// The part of the table that maps the disk, which has to lie within the file.
    ByteRange blockTable;
    /// Headers, tables and metadata, the block table among them.
    std::vector<ByteRange> structures;
};

/// What a block table says against itself.
struct BlockTableFaults {
    /// The stretches of the disk, in order and apart, whose blocks the table places on bytes of the file that
    /// another block or one of the file's structures holds as well. Which of the two entries is wrong cannot
    /// be told, so both blocks are here. Where most blocks are so placed, the whole disk is.
    std::vector<ByteRange> sharedBlocks;
    /// Bytes of the disk that the table places behind the end of the file, and within it.
    std::uint64_t bytesBeyondEnd = 0;
    std::uint64_t bytesWithin = 0;
    bool isTableOutsideFile = false;

    bool isSharing() const { return !sharedBlocks.empty(); }
};

/// Collects where a table places the blocks of a disk, and finds those that share bytes of the file with
/// something else, which no sound table does. Blocks that lie one behind the other, in the file as on the
/// disk, are kept as one piece, so that a sound image costs little whatever its size.
class BlockPlacement {
public:
    BlockPlacement(FileLayout layout, std::uint64_t fileSize);

    /// Blocks come in the order of the disk.
    void addBlock(std::uint64_t diskOffset, std::uint64_t fileOffset, std::uint64_t length);
    /// One sort of the pieces, and two passes over them.
    BlockTableFaults faults();

private:
    /// Part of the file, and where on the disk it lies when it is a block's.
    struct Piece {
        ByteRange inFile;
        std::uint64_t diskOffset = 0;
        bool isBlock = true;
    };

    void addStructures();
    /// The stretches of the file that two pieces or more hold, in order and apart.
    std::vector<ByteRange> sharedBytes() const;
    std::vector<ByteRange> blocksOn(const std::vector<ByteRange>& shared) const;

    FileLayout layout_;
    std::uint64_t fileSize_;
    BlockTableFaults faults_;
    std::vector<Piece> pieces_;
};

} // namespace morvask
