#pragma once

#include <compare>
#include <cstdint>
#include <system_error>
#include <tuple>
#include <utility>

namespace morvask::os {

/// Tells files apart, whatever names and links lead to them.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

/// Owns an open file descriptor.
class Handle {
public:
    Handle() = default;
    explicit Handle(int descriptor)
        : descriptor_(descriptor)
    {
    }
    Handle(Handle&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    ~Handle() { std::ignore = close(); }

    explicit operator bool() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    FileIdentity identity() const;
    [[nodiscard]] std::error_code close();

private:
    int descriptor_ = -1;
};

/// The error of the system call that just failed.
std::error_code lastError();

} // namespace morvask::os
