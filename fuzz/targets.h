#pragma once

#include "base/byte_streams.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace morvask {

struct FuzzTarget {
    /// Takes any bytes. A fault shows as a crash, a hang or a huge allocation.
    std::function<void(ByteView input)> run;
    /// For a target whose input is a `SparseInput`: does the same work on a whole file, with that input's
    /// options.
    std::function<void(std::unique_ptr<ByteSource> file, std::uint32_t options)> runOnFile = {};
};

const std::map<std::string, FuzzTarget>& fuzzTargets();

} // namespace morvask
