#pragma once

#include "base/times.h"

namespace morvask::os {

/// What the computer's clock shows at that moment; none when the host's calendar does not reach it.
[[nodiscard]] std::optional<CalendarTime> toLocalTime(Instant instant);

} // namespace morvask::os
