#include "platform/os/local_time.h"

#include <ctime>

namespace morvask::os {

std::optional<CalendarTime> toLocalTime(Instant instant)
{
    const std::time_t seconds = instant.seconds;
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return std::nullopt;
    return CalendarTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
}

} // namespace morvask::os
