#pragma once

#include "base/byte_view.h"

#include <cstdint>
#include <optional>

namespace morvask {

/// How far a gettext translation catalogue's own tables hold together: every string that they list lies
/// inside the file and ends in the zero that its length puts there. Nothing proves a catalogue's bytes, but
/// a stretch of another file's where strings of it lie breaks them.
struct CatalogueLayout {
    /// Every string, and the tables, in front of this offset are where the tables say.
    std::uint64_t heldUpTo = 0;
    bool isWhole = false;
};

/// Whether bytes begin with a catalogue's magic, in either byte order.
[[nodiscard]] bool beginsAsCatalogue(ByteView start);

/// None where the bytes do not begin as a catalogue.
[[nodiscard]] std::optional<CatalogueLayout> catalogueLayoutOf(ByteView file);

/// Of a whole catalogue, the longest stretch of its bytes that may hold no zero: the longest of its strings,
/// or of the stretches without one as its bytes are read, where that is longer. No longer a stretch of
/// another file's can lie inside it. None where its tables do not hold together, as another file's bytes in
/// its place break them.
[[nodiscard]] std::optional<std::uint64_t> longestStretchWithoutZero(ByteView file);

} // namespace morvask
