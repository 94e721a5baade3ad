#pragma once

#include "base/byte_view.h"

#include <cstdint>

namespace morvask {

/// Whether a file's first and last bytes agree that it is one whole file of a type that fixes both: a RIFF
/// file whose size is its size, a PNG or a JPEG that ends where its last chunk or marker does, a ZIP archive
/// with its end record at its end (behind whatever a script put in front of it), a tar archive, a compound
/// file of its geometry, an icon whose last picture ends it, or an HTML or XML document from its first tag to
/// the one that closes its root. The tail must reach as far back as the file does, or as far as a ZIP
/// archive's end record may lie. A file no longer than `head` is not taken to be a whole document.
[[nodiscard]] bool isWholeFileOfAKnownType(ByteView head, ByteView tail, std::uint64_t size);
/// The same, but for documents of text.
[[nodiscard]] bool isWholeFileOfABinaryType(ByteView head, ByteView tail, std::uint64_t size);

} // namespace morvask
