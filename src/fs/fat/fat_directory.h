#pragma once

#include "fs/fat/fat_entry.h"

namespace morvask {

/// A FAT directory slot in its short (8.3) form.
struct ShortSlot {
    static constexpr std::uint8_t deletedMark = 0xE5;
    static constexpr std::size_t baseSize = 8;
    static constexpr std::size_t nameSize = 11;
    static constexpr std::uint8_t lowerCaseBase = 0x08;
    static constexpr std::uint8_t lowerCaseExtension = 0x10;

    ByteView bytes;

    bool isFree() const { return bytes.u8(0x00) == 0; }
    bool isDeleted() const { return bytes.u8(0x00) == deletedMark; }
    bool isDot() const { return bytes.matches(0x00, ".          ") && isFolder(); }
    bool isDotDot() const { return bytes.matches(0x00, "..         "); }
    std::uint8_t attributes() const { return bytes.u8(0x0B); }
    bool isFolder() const { return (attributes() & attribute::folder) != 0; }
    bool isLabel() const { return (attributes() & attribute::volumeLabel) != 0; }
    ByteView extension() const { return bytes.sub(baseSize, nameSize - baseSize); }
    std::uint8_t caseFlags() const { return bytes.u8(0x0C); }
    DosTimestamp created() const
    {
        DosTimestamp time = DosTimestamp::of(bytes.le16(0x10), bytes.le16(0x0E));
        time.hundredths = bytes.u8(0x0D);
        return time;
    }
    DosTimestamp accessed() const { return DosTimestamp::of(bytes.le16(0x12), 0); }
    DosTimestamp written() const { return DosTimestamp::of(bytes.le16(0x18), bytes.le16(0x16)); }
    std::uint32_t fileSize() const { return bytes.le32(0x1C); }

    /// FAT16 has no high half; other systems have kept other things in its place.
    Cluster firstCluster(HeapGeometry::Width width) const
    {
        return bytes.le16(0x1A) |
               (width == HeapGeometry::Width::fat16 ? 0 : Cluster{bytes.le16(0x14)} << 16U);
    }

    /// Two bytes that rule out nearly all other data.
    bool hasValidFlags() const
    {
        constexpr unsigned impossible = 0xC0U | attribute::volumeLabel;
        return ((attributes() & impossible) |
                (caseFlags() & ~unsigned{lowerCaseBase | lowerCaseExtension})) == 0;
    }

    /// Good enough in a place where a directory is expected.
    bool isWellFormed() const;
    /// The label that formatters put first in the root directory.
    bool isVolumeLabel() const
    {
        return attributes() == attribute::volumeLabel && hasValidName() && bytes.le16(0x14) == 0 &&
               bytes.le16(0x1A) == 0 && fileSize() == 0;
    }
    /// Good enough to show that there is a directory at all.
    bool isScanHit(HeapGeometry::Width width, std::uint64_t clusterCount) const;

    bool hasValidName() const;

    Text formatShortName() const;
    /// What the long-name slots of this entry carry, were this the name's first byte.
    std::uint8_t checksum(std::uint8_t firstByte) const;
};

/// Whether slots can begin the root directory of FAT16 or FAT32.
bool beginsRootDirectory(ByteView slots, HeapGeometry::Width width);
/// Whether they begin a directory that holds nothing, but for the volume's label.
bool beginsEmptyDirectory(ByteView slots);

/// Decodes the directories of FAT16 and FAT32.
class FatSlotDecoder final : public SlotDecoder {
public:
    explicit FatSlotDecoder(HeapGeometry::Width width)
        : width_(width)
    {
    }

    void beginsDirectory() override { isNextFirst_ = true; }
    void decode(ByteView slots, bool isSuspect, std::vector<FatFileEntry>& entries) override;
    bool opens(const FatFileEntry& folder, ByteView slots) const override;
    bool isInsideEntry() const override { return !nameParts_.empty(); }
    bool continuesWith(ByteView slots) const override;

private:
    /// The 13 units of one long-name slot.
    using FatNamePart = Text;
    struct LongSlot;

    /// Whether the slot is one of those that a directory begins with, in front of all its names.
    static bool startsDirectory(const ShortSlot& slot);
    bool extendsName(const LongSlot& slot) const;
    void addNamePart(const LongSlot& slot);
    /// The parts gathered so far, in the order of the name.
    Text gatheredName() const;
    bool nameBelongsTo(const ShortSlot& slot, TextView name) const;
    /// Empty unless the gathered parts belong to this slot and make a whole name.
    Text longNameFor(const ShortSlot& slot) const;
    FatFileEntry entryOf(const ShortSlot& slot) const;

    HeapGeometry::Width width_;
    bool isPastEnd_ = false;
    /// In the order of their slots, which is the name's end first.
    std::vector<FatNamePart> nameParts_;
    std::uint8_t nameChecksum_ = 0;
    /// That of the last part; deleting a file overwrites it.
    std::optional<unsigned> nameOrdinal_;
    /// The first part is known to hold the end of the name.
    bool nameHasEnd_ = false;
    /// No name can have stood in front of the next slot: it is the first of its directory, or follows `.` or
    /// `..`. What the slot decoded last says, which may have been in the previous piece.
    bool isNextFirst_ = false;
    /// Nothing can have stood in front of the first part.
    bool isNameFirst_ = false;
};

} // namespace morvask
