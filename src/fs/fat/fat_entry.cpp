#include "fs/fat/fat_entry.h"

namespace morvask {

std::optional<ClockSpan> DosTimestamp::span() const
{
    constexpr std::int64_t perSecond = 100;
    constexpr std::int64_t perQuarterHour = 15 * 60 * perSecond;
    // DOS counts seconds in twos; without the slot's hundredths the moment may lie up to 1.99 s later.
    constexpr std::uint8_t mostHundredths = 199;
    constexpr std::int64_t farthestZone = 14 * 4 * perQuarterHour;

    const std::optional<Instant> wallClock = isPlausible() ? calendarTime().asUtc() : std::nullopt;
    if (!wallClock)
        return std::nullopt;
    std::int64_t moment = wallClock->seconds * perSecond;
    std::int64_t width = mostHundredths;
    if (hundredths && *hundredths <= mostHundredths) {
        moment += *hundredths;
        width = 0;
    }
    std::int64_t zoneDoubt = 0;
    if (utcOffset && (*utcOffset & offsetIsValid) != 0) {
        // A signed number of quarters in seven bits; a clock ahead of UTC shows a later time.
        const auto quarters = static_cast<std::int8_t>(static_cast<std::uint8_t>(*utcOffset << 1U)) / 2;
        moment -= quarters * perQuarterHour;
    } else if (utcOffset) {
        zoneDoubt = farthestZone;
    }
    // Every calendar time that a slot can hold lies far enough after 1970 for the doubt to stay positive.
    return ClockSpan{static_cast<std::uint64_t>(moment - zoneDoubt),
                     static_cast<std::uint64_t>(moment + width + zoneDoubt)};
}

} // namespace morvask
