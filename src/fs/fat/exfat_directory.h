#pragma once

#include "fs/fat/fat_entry.h"

namespace morvask {

/// Any slot of an exFAT directory.
struct ExFatSlot {
    /// With the in-use bit set, which deleting clears.
    enum class Type : std::uint8_t {
        bitmap = 0x81,
        upcaseTable = 0x82,
        file = 0x85,
        stream = 0xC0,
        name = 0xC1
    };
    static constexpr std::uint8_t inUse = 0x80;

    ByteView bytes;

    bool is(Type type) const { return (bytes.u8(0) | inUse) == static_cast<std::uint8_t>(type); }
    bool isInUse() const { return (bytes.u8(0) & inUse) != 0; }

    // Of every slot that has clusters: a stream extension, the bitmap, the up-case table.
    Cluster firstCluster() const { return bytes.le32(20); }
    std::uint64_t dataLength() const { return bytes.le64(24); }
};

/// The slots of one file or folder: a File entry, a Stream Extension and the names.
struct EntrySet {
    static constexpr std::size_t unitsPerSlot = 15;
    /// Two slots and the longest name.
    static constexpr std::size_t largestSize = 19 * slotSize;

    /// From the File entry on. Slots behind the set do no harm.
    ByteView bytes;

    ExFatSlot slot(std::size_t index) const { return {bytes.sub(index * slotSize, slotSize)}; }
    std::size_t secondaryCount() const { return bytes.u8(1); }
    std::uint16_t attributes() const { return bytes.le16(4); }
    bool isFolder() const { return (attributes() & attribute::folder) != 0; }
    DosTimestamp created() const { return {bytes.le32(8), bytes.u8(20), bytes.u8(22)}; }
    DosTimestamp modified() const { return {bytes.le32(12), bytes.u8(21), bytes.u8(23)}; }
    DosTimestamp accessed() const { return {bytes.le32(16), std::nullopt, bytes.u8(24)}; }
    std::uint64_t validDataLength() const { return slot(1).bytes.le64(8); }
    std::uint8_t streamFlags() const { return slot(1).bytes.u8(1); }
    std::size_t nameLength() const { return slot(1).bytes.u8(3); }
    std::size_t slotCount() const { return 2 + divideRoundingUp(nameLength(), unitsPerSlot); }

    /// A quick test of the first slot that rules out nearly all other data.
    bool hasPlausibleStart() const
    {
        constexpr unsigned possible = attribute::readOnly | attribute::hidden | attribute::system |
                                      attribute::folder | attribute::archive;
        return slot(0).is(ExFatSlot::Type::file) && (bytes.le32(4) & ~possible) == 0 &&
               bytes.sub(25, 7).isAllZero();
    }

    /// Whether the slot at this index is what the set needs there.
    bool fits(std::size_t index) const;
    bool isPlausible() const;
    bool hasValidChecksum() const;
    ExFatFileEntry entry() const;
};

/// The first sector of a root directory, where formatters describe the volume's two system files.
struct RootAnchor {
    ByteView bytes;

    ExFatSlot find(ExFatSlot::Type type) const
    {
        constexpr std::size_t slotsToSearch = 5;
        for (std::size_t index = 0; index < slotsToSearch; ++index) {
            const ExFatSlot slot{bytes.sub(index * slotSize, slotSize)};
            if (slot.is(type) && slot.isInUse() && slot.bytes.sub(8, 12).isAllZero() &&
                slot.dataLength() != 0)
                return slot;
        }
        return {};
    }

    ExFatSlot bitmap() const { return find(ExFatSlot::Type::bitmap); }
    ExFatSlot upcaseTable() const { return find(ExFatSlot::Type::upcaseTable); }
    bool isValid() const { return bitmap().isInUse() && upcaseTable().isInUse(); }
};

/// Decodes the directories of exFAT.
class ExFatSlotDecoder final : public SlotDecoder {
public:
    void decode(ByteView slots, bool isSuspect, std::vector<FatFileEntry>& entries) override;
    bool opens(const FatFileEntry& folder, ByteView slots) const override;
    bool isInsideEntry() const override { return !gathered_.empty(); }
    bool continuesWith(ByteView slots) const override;

private:
    /// The slots so far of the set being read.
    Bytes gathered_;
};

} // namespace morvask
