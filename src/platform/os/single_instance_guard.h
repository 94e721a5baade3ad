#pragma once

#include "platform/os/handle.h"

#include <string_view>

namespace morvask::os {

/// A machine-wide lock, shared by all users, that the kernel frees when its process dies.
class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(std::string_view name);

    /// A lock that cannot be made at all stops nobody: only another holder makes this true.
    bool anotherInstanceRuns() const { return lastError_ == std::errc::address_in_use; }

private:
    Handle mutexHandle_;
    std::error_code lastError_;
};

} // namespace morvask::os
