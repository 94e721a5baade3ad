#pragma once

#include "base/text.h"

#include <optional>

namespace morvask {

/// Up to ten bytes that begin or end a file. The byte '*' matches any byte.
class Signature {
public:
    static constexpr std::size_t longest = 10;
    static constexpr std::uint8_t wildcard = '*';

    Signature() = default;
    explicit Signature(ByteView bytes);
    /// From hexadecimal numbers between commas.
    static Signature parse(TextView text);

    ByteView bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    /// One byte alone would match everywhere, and so never does.
    bool isUsable() const { return size() >= 2; }
    /// The index of the first byte that is no wildcard.
    std::optional<std::size_t> anchor() const;

    bool matchesAt(ByteView data, std::size_t offset) const;
    /// The last match that begins in front of `end`.
    std::optional<std::size_t> findLast(ByteView data, std::size_t end) const;

    bool operator==(const Signature&) const = default;

private:
    Bytes bytes_;
};

} // namespace morvask
