#pragma once

#include "base/progress.h"
#include "image/image_reader.h"

namespace morvask {

/// Writes the whole virtual disk into a file. Unallocated blocks and zeros stay holes.
SaveResult copyFlatImage(const readWriteInterface& reader, FileSink& output, Progress& progress);

} // namespace morvask
