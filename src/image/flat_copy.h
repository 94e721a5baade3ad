#pragma once

#include "base/progress.h"
#include "image/image_reader.h"

namespace morvask {

/// The room that a flat copy takes at most: the bytes of the disk that the image file stores.
std::uint64_t storedBytes(const readWriteInterface& reader);

/// Writes the whole virtual disk into a file. Unallocated blocks and zeros stay holes.
SaveResult copyFlatImage(const readWriteInterface& reader, FileSink& output, Progress& progress);

} // namespace morvask
