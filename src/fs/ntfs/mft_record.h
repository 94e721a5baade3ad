#pragma once

// The structures of the master file table, as they lie on the disk.

#include "base/text.h"
#include "base/times.h"
#include "fs/extents.h"

namespace morvask {

enum class AttributeType : std::uint32_t {
    standardInformation = 0x10,
    attributeList = 0x20,
    fileName = 0x30,
    data = 0x80,
    reparsePoint = 0xC0,
    end = 0xFFFFFFFF,
};

/// Names a record, and which of the files that have used that record is meant.
struct RecordReference {
    std::uint64_t bits = 0;

    std::uint64_t recordNumber() const { return bits & 0xFFFF'FFFF'FFFF; }
    std::uint16_t sequenceNumber() const { return static_cast<std::uint16_t>(bits >> 48U); }

    /// Whether the record, which now has this sequence number, still holds the file meant. Freeing a record
    /// raises its sequence number, but not the references to it.
    bool isStillMeant(std::uint16_t currentSequence, bool isInUse) const
    {
        const auto age = static_cast<std::uint16_t>(currentSequence - sequenceNumber());
        return age == 0 || (age == 1 && !isInUse);
    }
};

/// An attribute within a record. It converts to false behind the last one.
class Attribute {
public:
    Attribute() = default;
    /// From the bytes between the attribute's start and the record's end.
    explicit Attribute(ByteView rest);

    explicit operator bool() const { return !bytes_.empty(); }
    ByteView behind() const { return behind_; }
    Attribute next() const { return Attribute(behind_); }

    AttributeType type() const { return AttributeType{bytes_.le32(0)}; }
    bool isResident() const { return bytes_.u8(8) == 0; }
    bool isUnnamed() const { return bytes_.u8(9) == 0; }
    bool isCompressed() const { return (bytes_.le16(12) & 0x0001U) != 0; }
    bool isEncrypted() const { return (bytes_.le16(12) & 0x4000U) != 0; }
    std::uint64_t realSize() const { return isResident() ? bytes_.le32(16) : bytes_.le64(48); }
    std::uint64_t firstVcn() const { return isResident() ? 0 : bytes_.le64(16); }

    /// Empty for an attribute that is not resident.
    ByteView value() const { return isResident() ? valueOf(bytes_) : ByteView(); }
    static ByteView valueOf(ByteView resident) { return resident.sub(resident.le16(20), resident.le32(16)); }

    // Of attributes that are not resident. Only the first piece has the sizes.
    std::uint64_t endVcn() const { return bytes_.le64(24) + 1; }
    unsigned compressionUnit() const { return bytes_.le16(34); }
    std::uint64_t allocatedSize() const { return bytes_.le64(40); }
    std::uint64_t initializedSize() const { return bytes_.le64(56); }

    /// Decodes the run list onto the end of the extents, up to the piece's last cluster.
    void getRun(std::uint64_t clusterSize, Extents& extents) const;

private:
    ByteView bytes_;
    ByteView behind_;
};

struct StandardInformation {
    ByteView bytes;

    std::uint64_t createdTicks() const { return bytes.le64(0); }
    /// When the record last changed. Unlike the other times, copying a file does not carry it along.
    std::uint64_t changedTicks() const { return bytes.le64(16); }
    FileTimeStructure times() const;
};

struct FileName {
    ByteView bytes;

    RecordReference parent() const { return {bytes.le64(0)}; }
    std::uint32_t flags() const { return bytes.le32(56); }
    bool isFolder() const { return (flags() & 0x1000'0000U) != 0; }
    bool isDosName() const { return bytes.u8(65) == 2; }
    bool isValid() const { return nameBytes() != 0 && bytes.has(nameOffset, nameBytes()); }
    bool hasExactSize() const { return isValid() && bytes.size() == nameOffset + nameBytes(); }
    Text name() const { return fromUtf16Le(bytes.sub(nameOffset, nameBytes())); }

private:
    static constexpr std::size_t nameOffset = 66;
    std::size_t nameBytes() const { return std::size_t{2} * bytes.u8(64); }
};

struct AttributeListEntry {
    static constexpr std::size_t smallestSize = 24;

    ByteView bytes;

    std::size_t size() const { return bytes.le16(4); }
    bool isValid() const { return size() >= smallestSize && bytes.has(0, size()); }
    RecordReference record() const { return {bytes.le64(16)}; }
};

/// A copy of one record, with its fixups applied.
class MftRecord {
public:
    static constexpr std::size_t usualSize = 1024;
    /// Formatters make a record no smaller than a sector, which has up to 4 KiB.
    static constexpr std::size_t largestSize = 4 * KiB;

    static bool hasSignature(ByteView stored) { return stored.matches(0, "FILE"); }
    /// The test of the scans, which meet the four letters in all kinds of data.
    static bool isRecordStart(ByteView stored);
    static bool isValidSize(std::uint64_t size) { return isPowerOfTwoBetween(size, usualSize, largestSize); }
    /// Whether the stored record was written with this size: its update sequence has a word for every 512
    /// bytes of it.
    static bool isWrittenWithSize(ByteView stored, std::uint64_t size);
    /// The size that a stored record gives itself, when that is `assumed` or it was written with it; else
    /// `assumed` when it was written with that; else 0.
    static std::size_t carriedSize(ByteView stored, std::size_t assumed);

    /// `size` is a valid one, or 0 for no record.
    MftRecord(ByteView stored, std::size_t size);

    /// 0 when the stored bytes hold no record.
    std::size_t size() const { return bytes_.size(); }

    /// False when only a part of the record's last write reached the disk.
    bool isIntact() const { return isIntact_; }
    std::uint16_t sequenceNumber() const { return view().le16(16); }
    bool isInUse() const { return (view().le16(22) & 0x0001U) != 0; }
    bool isFolder() const { return (view().le16(22) & 0x0002U) != 0; }
    /// One of the volume's own files that hold an index instead of data, such as $Secure.
    bool isSystemIndex() const { return (view().le16(22) & 0x000CU) != 0; }
    RecordReference baseRecord() const { return {view().le64(32)}; }
    bool isExtension() const { return baseRecord().bits != 0; }
    std::uint32_t recordNumber() const { return view().le32(44); }

    Attribute firstAttribute() const { return Attribute(attributeArea()); }
    /// The first attribute of a type that has no name.
    Attribute find(AttributeType type) const;
    /// A name that was taken out of the record's end, of which the end marker covers only the first bytes.
    FileName removedName() const;

private:
    ByteView view() const { return bytes_; }
    ByteView attributeArea() const { return view().sub(view().le16(20)); }
    void applyFixups();

    Bytes bytes_;
    bool isIntact_ = false;
};

} // namespace morvask
