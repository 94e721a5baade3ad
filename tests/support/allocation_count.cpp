/*
 * Replaces the global operator new and delete of the program that links it, and counts each
 * allocation per thread. The throwing forms of new go to allocate and the nothrow forms to
 * allocateOrNull, which calls allocate too, so one place does the counting. An AllocationCount
 * remembers the counter when it is made and reports the difference.
 */
#include "support/allocation_count.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace morvask {
namespace {

// One counter per thread needs no lock, and its constant start value makes it ready for
// allocations that run before main.
thread_local std::size_t allocations = 0;

void* allocate(std::size_t size, std::align_val_t alignment = std::align_val_t{alignof(std::max_align_t)})
{
    // Counted before the attempt, so a failed allocation counts as well.
    ++allocations;
    const auto boundary = static_cast<std::size_t>(alignment);
    // Rounds up to a multiple of the alignment, which aligned_alloc asks for: 100 bytes at 64
    // become 128. Zero counts as one, since malloc(0) may return null and would look like a
    // failure.
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + boundary - 1) / boundary * boundary;
    // Memory from either call goes back through free, so the delete forms need not know which one
    // was used.
    void* memory =
        boundary <= alignof(std::max_align_t) ? std::malloc(rounded) : std::aligned_alloc(boundary, rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// The nothrow forms may not let an exception out, so a failure becomes null here.
void* allocateOrNull(std::size_t size, std::align_val_t alignment) noexcept
{
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

AllocationCount::AllocationCount()
    : before_(allocations)
{
}

// Has to be called on the thread that made the object, whose counter before_ was taken from.
// Freeing memory does not lower the count.
std::size_t AllocationCount::count() const
{
    return allocations - before_;
}

} // namespace morvask

// Every form, so that none of them pairs with one of a sanitizer's own.
// NOLINTBEGIN(misc-new-delete-overloads)
using morvask::allocate;
using morvask::allocateOrNull;
constexpr std::align_val_t usual{alignof(std::max_align_t)};

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, alignment);
}
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocateOrNull(size, usual);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return allocateOrNull(size, usual);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t& /*tag*/) noexcept
{
    return allocateOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& /*tag*/) noexcept
{
    return allocateOrNull(size, alignment);
}

// Each form of delete ends in free, whatever size or alignment it is told.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t /*alignment*/) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t /*alignment*/) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(memory);
}
// NOLINTEND(misc-new-delete-overloads)
