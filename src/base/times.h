#pragma once

#include <cstdint>
#include <optional>

namespace morvask {

/// A moment, counted from 1970-01-01 00:00:00 UTC.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

/// What a calendar and a wall clock show, in no particular time zone.
struct CalendarTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    /// The moment at which a clock in UTC shows this time; none for a time that no calendar has.
    [[nodiscard]] std::optional<Instant> asUtc() const;
};

/// The times to give a saved file. One that is absent is left as the host sets it.
struct FileTimeStructure {
    std::optional<Instant> created;
    std::optional<Instant> accessed;
    std::optional<Instant> modified;
};

} // namespace morvask
