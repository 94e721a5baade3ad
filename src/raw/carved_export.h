#pragma once

#include "fs/export_report.h"
#include "image/image_reader.h"
#include "raw/engine/carving_engine.h"

namespace morvask {

/// Writes found files into one sub-folder per category. No file that exists is replaced.
[[nodiscard]] ExportReport saveCarvedFiles(const myJpg& engine, std::span<const CarvedFile> files,
                                           const readWriteInterface& reader,
                                           const std::filesystem::path& folder, Progress& progress);

} // namespace morvask
