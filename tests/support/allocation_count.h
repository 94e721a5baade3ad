#pragma once

#include <cstddef>

namespace morvask {

/// Counts the allocations that this thread makes while it lives, through the global operator new, which
/// the test program that links it replaces.
class AllocationCount {
public:
    AllocationCount();

    std::size_t count() const;

private:
    std::size_t before_;
};

} // namespace morvask
