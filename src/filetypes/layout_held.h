#pragma once

#include <cstdint>

namespace morvask {

/// How far a file's layout holds together as its bytes stand, where its format fixes one but carries no
/// checksums. Nothing proves such a file's bytes, but another file's bytes in its place break its layout.
struct LayoutHeld {
    /// Every byte in front of this offset is where the layout puts it.
    std::uint64_t heldUpTo = 0;
    /// It holds from the file's first byte to its last.
    bool isWhole = false;
};

} // namespace morvask
