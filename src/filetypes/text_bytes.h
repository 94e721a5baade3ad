#pragma once

#include "base/byte_view.h"

#include <cstddef>
#include <cstdint>

namespace morvask {

/// Whether bytes can be text in any of the encodings that people's files use: ASCII, UTF-8 and the 8-bit code
/// pages, ISO-2022 with its shifts, UTF-16 and UTF-32 of either byte order, with or without a byte-order
/// mark. `offset` is where the bytes lie in their file, which fixes where the units of UTF-16 and UTF-32
/// begin. With `isCut`, the file goes on behind them, so that their last unit or character may be cut.
[[nodiscard]] bool isText(ByteView bytes, std::uint64_t offset = 0, bool isCut = false);

/// Whether a file's first bytes are the start of text, as above. Units of more than a byte without a
/// byte-order mark count only where at least half of their characters are of the Latin alphabets: a table of
/// strings with zeros between them reads as UTF-16 of other scripts.
[[nodiscard]] bool isTextStart(ByteView head, bool isCut);

/// Whether bytes are text, as above, nearly all of whose characters are ASCII's: so much of it is never made
/// by chance, nor by a compressed stream, however much it repeats itself.
[[nodiscard]] bool isMostlyAsciiText(ByteView bytes, std::uint64_t offset = 0, bool isCut = false);

/// Fewer bytes than this may be text by chance.
inline constexpr std::size_t leastTellingText = 512;

/// Whether a file's first bytes and its last are text of one encoding; in units of more than a byte, only
/// with a byte-order mark or mostly of ASCII.
[[nodiscard]] bool isWholeText(ByteView head, ByteView tail, std::uint64_t size);

} // namespace morvask
