#pragma once

#include "base/byte_view.h"
#include "filetypes/layout_held.h"

#include <cstdint>
#include <optional>

namespace morvask {

/// Whether bytes begin with a catalogue's magic, in either byte order.
[[nodiscard]] bool beginsAsCatalogue(ByteView start);

/// How far a gettext translation catalogue's own tables hold together: every string that they list lies
/// inside the file, begins with a byte other than zero unless it is empty, and ends in the zero that its
/// length puts there, and the tables and strings in front of where it holds lie where the tables say. A
/// stretch of another file's, or of zeros, where strings of it lie breaks them. None where the bytes do not
/// begin as a catalogue.
[[nodiscard]] std::optional<LayoutHeld> catalogueLayoutOf(ByteView file);

/// `catalogueLayoutOf` a catalogue, and whether it proves itself: whether, whole, its own tables check its
/// bytes in every `unit` of it, counted from its first byte, so closely that another file's bytes in any one
/// unit would break them: its header and tables; its hash table, where each original string is found through
/// it; and the zero that ends each string, where no string holds more zeros inside it than its plural forms
/// need, and the strings lie one behind another from the tables to the file's end. Such a catalogue is its
/// own, as a file whose checksums hold is. Not where a unit lies inside one long string, whose bytes another
/// text may have, nor where the units are too small to tell it from a catalogue of the same program in
/// another language.
struct CatalogueCheck {
    std::optional<LayoutHeld> layout;
    bool provesItself = false;
};
[[nodiscard]] CatalogueCheck checkCatalogue(ByteView file, std::uint64_t unit);

/// Of a whole catalogue, the longest stretch of its bytes that may hold no zero: the longest of its strings,
/// or of the stretches without one as its bytes are read, where that is longer. No longer a stretch of
/// another file's can lie inside it. None where its tables do not hold together, as another file's bytes in
/// its place break them.
[[nodiscard]] std::optional<std::uint64_t> longestStretchWithoutZero(ByteView file);

/// How many of a catalogue's first bytes, `start`, hold its header and its tables; none where they do not
/// begin as a catalogue's.
[[nodiscard]] std::optional<std::uint64_t> catalogueTablesSize(ByteView start);
/// Whether `bytes` may lie at `offset` in a catalogue of `size` bytes whose first bytes are `known`, which
/// hold at least its header: they are those bytes where they lie among them; the entries of its tables that
/// they hold point behind the tables, inside the file, each at the string behind the one in front of it; and
/// they hold the zero that ends each string that ends among them, as far as the entries known tell, and
/// something else where one begins. Another file's bytes, in a unit where several entries lie or strings
/// end, would not.
[[nodiscard]] bool mayLieInCatalogue(ByteView known, std::uint64_t size, std::uint64_t offset,
                                     ByteView bytes);

} // namespace morvask
