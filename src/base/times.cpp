/*
 * Turns calendar fields into seconds since 1970 through std::chrono's calendar: 1970-01-02
 * 00:00:01 gives 86401.
 */
#include "base/times.h"

#include <chrono>

namespace morvask {

std::optional<Instant> CalendarTime::asUtc() const
{
    namespace chrono = std::chrono;
    const chrono::year_month_day date{chrono::year(year), chrono::month(static_cast<unsigned>(month)),
                                      chrono::day(static_cast<unsigned>(day))};
    // The calendar check catches dates such as 30 February; a leap second, written as second 60,
    // is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const chrono::sys_seconds moment =
        chrono::sys_days(date) + chrono::hours(hour) + chrono::minutes(minute) + chrono::seconds(second);
    return Instant{moment.time_since_epoch().count()};
}

} // namespace morvask
