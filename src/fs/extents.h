#pragma once

#include "image/mapped_bytes.h"

#include <optional>

namespace morvask {

/// One piece of a file.
struct Extent {
    enum class Kind { data, hole, missing };

    Kind kind = Kind::missing;
    std::uint64_t offsetInFile = 0;
    std::uint64_t length = 0;
    std::uint64_t offsetInVolume = 0;

    std::uint64_t end() const { return offsetInFile + length; }

    friend bool operator==(const Extent&, const Extent&) = default;
};

/// Where the bytes of a file lie on its volume, built up from the file's start.
///
/// Any numbers may be added. Data outside the volume, and more data than the volume holds, become
/// missing, so that no file can make its reader work longer than the volume is large.
class Extents final : public MappedBytes {
public:
    Extents() = default;
    Extents(const MappedBytes& volume, std::uint64_t volumeBytes);

    void addData(std::uint64_t offsetInVolume, std::uint64_t length);
    void addHole(std::uint64_t length) { add(Extent::Kind::hole, length); }
    void addMissing(std::uint64_t length) { add(Extent::Kind::missing, length); }

    std::span<const Extent> pieces() const { return pieces_; }
    /// The pieces from the one that holds this byte on.
    std::span<const Extent> piecesFrom(std::uint64_t offset) const;
    /// The same, but that data which an earlier piece has used already is missing. For a volume's own tables,
    /// whose every repetition would add entries.
    Extents withoutRepeats() const;
    /// Whether any data in front of `end` lies in a block that the virtual disk has given up, or never had.
    bool touchesUnallocatedBlock(std::uint64_t end) const;
    std::uint64_t volumeBytes() const { return volumeBytes_; }
    /// Whether any data of the two lies in the same bytes of the volume.
    bool overlaps(const Extents& other) const;
    /// Where the byte at this offset of the file lies on the volume; none where it is no data.
    std::optional<std::uint64_t> volumeOffsetOf(std::uint64_t offset) const;
    /// Of a file of `size` bytes laid out in units of `unit` bytes, at most `most` of those that follow its
    /// last byte on the volume in the unit that holds it: what lies behind its end there.
    Bytes bytesBehindEnd(std::uint64_t size, std::uint64_t unit, std::uint64_t most) const;
    /// Whether the file's data in front of `end` holds this byte of the volume.
    bool holdsInFront(std::uint64_t end, std::uint64_t volumeOffset) const;

    std::uint64_t size() const override { return pieces_.empty() ? 0 : pieces_.back().end(); }
    Mapping stretchAt(std::uint64_t offset, std::uint64_t limit) const override;
    bool readStored(const Mapping& stretch, MutableBytes buffer) const override;

private:
    void add(Extent::Kind kind, std::uint64_t length, std::uint64_t offsetInVolume = 0);

    const MappedBytes* volume_ = nullptr;
    std::uint64_t volumeBytes_ = 0;
    std::uint64_t dataBytes_ = 0;
    std::vector<Extent> pieces_;
};

} // namespace morvask
