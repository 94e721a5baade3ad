/*
 * Drives a format's `step` over the bytes given until the check settles, and turns its state into
 * a verdict at the file's end.
 */
#include "filetypes/format_check.h"

namespace morvask {

void FormatCheck::take(ByteView bytes)
{
    while (!bytes.empty() && state_ == State::checking) {
        const std::size_t taken = step(bytes);
        if (taken == 0 && state_ == State::checking)
            stopChecking(); // a step that takes nothing would wait for ever
        offset_ += taken;
        bytes = bytes.sub(taken);
    }
    offset_ += bytes.size();
}

ChecksumVerdict FormatCheck::finish()
{
    if (state_ == State::checking) {
        drain();
        // Draining can settle the state, so only a check still running fails for a structure that
        // breaks off.
        if (state_ == State::checking && !isWhole())
            fail();
    }
    if (state_ == State::failed)
        return ChecksumVerdict::fails;
    if (state_ == State::stopped || unchecked_)
        return ChecksumVerdict::unchecked;
    heldUpTo_ = offset_;
    return ChecksumVerdict::holds;
}

} // namespace morvask
