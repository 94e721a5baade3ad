#pragma once

#include "fs/reading_choice.h"

namespace morvask {

/// `chooseReading` for each of several files, some of them side by side on threads of their own: each file's
/// readings are tried in the same order, and give the same choice, as they would one file after another.
/// None for a file whose choice a stop may have cut short, which tells nothing.
[[nodiscard]] std::vector<std::optional<ChosenReading>>
chooseReadingsSideBySide(std::vector<FileReadings> files, Progress& progress);

} // namespace morvask
