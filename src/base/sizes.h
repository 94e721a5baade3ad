#pragma once

#include <bit>
#include <cstdint>

namespace morvask {

inline constexpr std::uint64_t KiB = 1024;
inline constexpr std::uint64_t MiB = 1024 * KiB;
inline constexpr std::uint64_t GiB = 1024 * MiB;

/// Virtual disks are addressed in sectors of this size, whatever their logical sector size.
inline constexpr std::uint64_t sectorSize = 512;
inline constexpr std::uint64_t sectorsPerMiB = MiB / sectorSize;

/// Larger than any real disk or file, yet small enough that a few such values add up without wrapping.
inline constexpr std::uint64_t beyondAnyDisk = std::uint64_t{1} << 61;

/// Multiplies two numbers from an image. An absurd product stays absurd instead of wrapping around.
constexpr std::uint64_t cappedProduct(std::uint64_t count, std::uint64_t unit)
{
    return unit != 0 && count > beyondAnyDisk / unit ? beyondAnyDisk : count * unit;
}

constexpr std::uint64_t sectorsToBytes(std::uint64_t sectors)
{
    return cappedProduct(sectors, sectorSize);
}

constexpr std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit)
{
    return (value / unit) + (value % unit != 0 ? 1 : 0);
}

constexpr std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return divideRoundingUp(value, unit) * unit;
}

constexpr std::uint64_t roundDown(std::uint64_t value, std::uint64_t unit)
{
    return value - (value % unit);
}

constexpr bool isPowerOfTwoBetween(std::uint64_t value, std::uint64_t lowest, std::uint64_t highest)
{
    return std::has_single_bit(value) && value >= lowest && value <= highest;
}

} // namespace morvask
