#pragma once

#include "fs/parser.h"

namespace morvask {

/// Null for a file system that there is no parser for.
[[nodiscard]] std::unique_ptr<Parser> createParser(FileSystem fileSystem);

} // namespace morvask
