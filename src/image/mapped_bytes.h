#pragma once

#include "base/byte_view.h"
#include "base/sizes.h"

namespace morvask {

/// Where a stretch of bytes lies.
struct Mapping {
    enum class Kind {
        stored,      ///< In the image file, from `fileOffset` on.
        unallocated, ///< Nowhere: it reads as zeros.
        missing,     ///< It should be in the image file but is not, or lies beyond the end.
    };

    Kind kind = Kind::missing;
    std::uint64_t length = beyondAnyDisk;
    std::uint64_t fileOffset = 0;
    /// Stored, yet some of it may lie elsewhere: it is read, and the read counts as incomplete.
    bool mayBeIncomplete = false;
    /// The block table places something else on these bytes as well, so that they may be another block's; or
    /// it contradicts itself so often that not even its blocks of zeros can be trusted. They read as they
    /// are, for what they show of a volume, but no copy of them is whole.
    bool isShared = false;
};

/// Bytes that lie scattered over an image file, with holes between them: a disk, or a file on it.
class MappedBytes {
public:
    virtual ~MappedBytes() = default;

    virtual std::uint64_t size() const = 0;
    /// A stretch from `offset` on that lies in one piece; never empty unless `limit` is 0.
    virtual Mapping stretchAt(std::uint64_t offset, std::uint64_t limit) const = 0;
    /// Reads a stored stretch. What the image file lacks of it reads as zeros and makes the result false.
    [[nodiscard]] virtual bool readStored(const Mapping& stretch, MutableBytes buffer) const = 0;

    /// How many of the bytes the image file stores.
    std::uint64_t storedBytes() const;
    /// Fills the whole buffer. Bytes that are missing read as zeros and make the result false.
    [[nodiscard]] bool readAt(std::uint64_t offset, MutableBytes buffer) const;
    /// For structures that are judged by their content, which zeros will not pass for.
    Bytes readOrZeros(std::uint64_t offset, std::size_t length) const;
    /// Whether any of these bytes lies where the block table places something else too.
    bool sharesBytes(std::uint64_t offset, std::uint64_t length) const;
};

} // namespace morvask
