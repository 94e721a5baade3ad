#include "fs/fat/fat_entry.h"

namespace morvask {

std::optional<ClockSpan> DosTimestamp::span() const
{
    constexpr std::int64_t perSecond = 100;
    constexpr std::int64_t perQuarterHour = perSecond * 60 * 15;
    constexpr std::uint8_t mostHundredths = 199;
    constexpr std::int64_t farthestZone = perQuarterHour * 4 * 14;

    const std::optional<Instant> wallClock = isPlausible() ? calendarTime().asUtc() : std::nullopt;
    if (!wallClock)
        return std::nullopt;
    std::int64_t moment = wallClock->seconds * perSecond;
    std::int64_t rounding = 2 * perSecond;
    if (hundredths && *hundredths != 0 && *hundredths <= mostHundredths) {
        moment += *hundredths;
        rounding = 0;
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
    return ClockSpan{static_cast<std::uint64_t>(moment - rounding - zoneDoubt),
                     static_cast<std::uint64_t>(moment + rounding + zoneDoubt)};
}

std::optional<ClockSpan> writtenSpan(const DosTimestamp& created, const DosTimestamp& modified)
{
    const std::optional<ClockSpan> begun = created.span();
    const std::optional<ClockSpan> ended = modified.span();
    if (!begun || !ended)
        return std::nullopt;
    return ClockSpan{begun->earliest, std::max(begun->latest, ended->latest)};
}

} // namespace morvask
