#pragma once

#include "base/byte_view.h"

namespace morvask {

/// Decompresses one LZNT1 compression unit into a buffer of zeros. Every chunk has its own 4 KiB of the
/// output, however short it decodes. False for malformed input; what came before the fault is kept.
[[nodiscard]] bool lznt1_decode_unit(ByteView input, MutableBytes output);

} // namespace morvask
