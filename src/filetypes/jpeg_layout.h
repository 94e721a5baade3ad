#pragma once

#include "base/byte_view.h"
#include "filetypes/layout_held.h"

#include <cstdint>
#include <optional>

namespace morvask {

/// Whether bytes begin as a JPEG: its start, followed by a marker or by the bytes that may pad one.
[[nodiscard]] bool beginsAsJpeg(ByteView start);

/// How far a JPEG's markers hold together: its segments follow one another as their lengths say, and in
/// its coded data every 0xFF byte is a stuffed one, a restart marker of the number that comes next, or a
/// marker that may stand between scans, up to the end of the image at the end of the file. Packed and other
/// binary bytes in its place soon break that, as they hold 0xFF bytes that no scan has; so does text, a
/// stretch of which no coded data is. A picture behind whose end its writer left other bytes, as some
/// cameras do, holds only up to there. None where the bytes do not begin as a JPEG.
[[nodiscard]] std::optional<LayoutHeld> jpegLayoutOf(ByteView file);

/// How bytes that begin as a JPEG stand against its layout.
enum class JpegLayoutSays : std::uint8_t {
    /// They hold together up to the marker that ends the picture, whatever its writer left behind that.
    holds,
    /// They hold, in front of the end of the picture, a byte that none of its layout holds there.
    breaks,
    /// They hold together, but end in front of the marker that ends the picture: a file whose last bytes are
    /// zeros, or another file's that pass for its coded data, or one that its writer never finished.
    endsBeforeItsPicture,
};
[[nodiscard]] JpegLayoutSays weighAsJpeg(ByteView file);

/// Whether bytes that begin as a JPEG break its layout, as `weighAsJpeg` has it: not only a file cut short,
/// or one behind whose end its writer left other bytes.
[[nodiscard]] bool breaksAsJpeg(ByteView file);

} // namespace morvask
