#pragma once

#include "fs/entry_tree.h"
#include "fs/fat/cluster_heap.h"

namespace morvask {

/// Directories of all three formats are arrays of slots of this size.
inline constexpr std::size_t slotSize = 32;

namespace attribute {
inline constexpr std::uint8_t readOnly = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t volumeLabel = 0x08;
inline constexpr std::uint8_t folder = 0x10;
inline constexpr std::uint8_t archive = 0x20;
} // namespace attribute

/// A stretch of one clock, in hundredths of a second, within which a moment lies.
struct ClockSpan {
    std::uint64_t earliest = 0;
    std::uint64_t latest = 0;
};

/// A DOS date in the high half and a DOS time in the low, which is also what exFAT stores, with what some
/// slots add to it.
struct DosTimestamp {
    /// exFAT's offset from UTC in its low seven bits, in quarters of an hour, when this bit is set.
    static constexpr std::uint8_t offsetIsValid = 0x80;

    std::uint32_t bits = 0;
    /// Hundredths of a second beyond the even second that `bits` counts, 1 to 199, where the slot keeps them;
    /// 0 is also what writers leave that keep none.
    std::optional<std::uint8_t> hundredths = {};
    /// exFAT's offset byte. FAT keeps none: all its times are on the clock of the computers that wrote them.
    std::optional<std::uint8_t> utcOffset = {};

    static DosTimestamp of(std::uint16_t date, std::uint16_t time)
    {
        return {(std::uint32_t{date} << 16U) | time};
    }

    /// Where this time lies on one clock for the whole volume: UTC on exFAT, local time on FAT. A time in
    /// steps of two seconds may have been rounded down or up. An exFAT time of no known offset may have been
    /// written anywhere on Earth, from 14 hours before UTC to 14 after. None for a time that no calendar has.
    std::optional<ClockSpan> span() const;

    CalendarTime calendarTime() const
    {
        const auto field = [this](unsigned shift, unsigned width) {
            return static_cast<int>((bits >> shift) & ((1U << width) - 1));
        };
        return {1980 + field(25, 7), field(21, 4), field(16, 5), field(11, 5), field(5, 6), 2 * field(0, 5)};
    }

    bool isPlausible() const
    {
        const CalendarTime time = calendarTime();
        return time.day != 0 && time.month >= 1 && time.month <= 12 && time.hour <= 23 && time.minute <= 59 &&
               time.second <= 59;
    }
};

/// When a file was written, as far as its own times say: its entry was made at its creation time, and it was
/// last written at the later of the two. A copy may keep older times than those, and a clock in another zone
/// may set others. None unless both are times that a calendar has.
std::optional<ClockSpan> writtenSpan(const DosTimestamp& created, const DosTimestamp& modified);

struct FatFileEntry : Entry {
    Cluster firstCluster = 0;
    DosTimestamp createTs = {};
    DosTimestamp accessTs = {};
    DosTimestamp modifyTs = {};
    std::uint8_t attributes = 0;
    /// exFAT only: the clusters are consecutive, and the FAT does not chain them.
    bool isContiguous = false;
    /// The FAT cannot be expected to know this entry's clusters any more.
    bool hasLostChain = false;
    /// Nothing vouches for its clusters: it has lost its chain, or is not reached through live folders.
    bool isUncertain = false;
};

using ExFatFileEntry = FatFileEntry;

/// Turns the slots of one directory into entries. A name may begin in one piece and end in the next.
class SlotDecoder {
public:
    virtual ~SlotDecoder() = default;

    /// The slots that come next are the first of their directory: no slot lies in front of them.
    virtual void beginsDirectory() {}
    /// With `isSuspect` the slots may be any other data, and only convincing ones count.
    virtual void decode(ByteView slots, bool isSuspect, std::vector<FatFileEntry>& entries) = 0;

    /// Whether these bytes can be the beginning of this folder's directory.
    virtual bool opens(const FatFileEntry& folder, ByteView slots) const = 0;
    /// Whether the last piece ended in the middle of an entry.
    virtual bool isInsideEntry() const = 0;
    /// Whether these bytes can follow the last piece.
    virtual bool continuesWith(ByteView slots) const = 0;
};

} // namespace morvask
