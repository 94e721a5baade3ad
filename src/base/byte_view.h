/*
 * Supplies the owned buffer type and a borrowed, bounds-checked view for reading numbers and text
 * out of it. The multi-byte readers share one range check and one assembling function, in which a
 * template flag picks the byte order. A view owns nothing: its buffer must outlive it and must not
 * be reallocated while the view is in use.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <vector>

namespace morvask {

/// Puts buffers of a page or more on a cache line. The kernel copies into one that is not several times
/// slower, and every read of an image lands in such a buffer.
template <class T>
struct BufferAllocator {
    using value_type = T;

    static constexpr std::size_t alignment = 64;
    // A request of 4095 bytes takes the ordinary path, one of 4096 the aligned path.
    static constexpr std::size_t alignedFrom = 4096;

    BufferAllocator() = default;
    // Containers may rebind an allocator to another type; there is no state to carry over.
    template <class U>
    constexpr BufferAllocator(const BufferAllocator<U>& /*other*/) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        const std::size_t bytes = count * sizeof(T);
        return static_cast<T*>(bytes >= alignedFrom ? ::operator new(bytes, std::align_val_t{alignment})
                                                    : ::operator new(bytes));
    }
    void deallocate(T* pointer, std::size_t count) noexcept
    {
        // Must repeat the test in allocate exactly, since memory from the aligned operator new has
        // to go back to the aligned operator delete.
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= alignedFrom)
            ::operator delete(pointer, bytes, std::align_val_t{alignment});
        else
            ::operator delete(pointer, bytes);
    }

    // All allocators of one type are equal, so a vector can take over another's buffer instead of
    // copying its elements.
    friend bool operator==(const BufferAllocator& /*left*/, const BufferAllocator& /*right*/) = default;
};

using Bytes = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;
using MutableBytes = std::span<std::uint8_t>;

/// The only way that on-disk bytes are looked at. No offset can reach outside the view:
/// a field that does not lie wholly inside it reads as zero, and a sub-view is cut to fit.
class ByteView {
public:
    constexpr ByteView() = default;
    constexpr ByteView(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {
    }
    constexpr ByteView(MutableBytes bytes)
        : bytes_(bytes)
    {
    }
    ByteView(const Bytes& bytes)
        : bytes_(bytes)
    {
    }
    template <std::size_t Size>
    constexpr ByteView(const std::array<std::uint8_t, Size>& bytes)
        : bytes_(bytes)
    {
    }

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Compares by subtraction because `offset + length` could wrap. With 10 bytes, a length of
        // 2 and an offset of UINT64_MAX, the sum would be 1 and pass; here the offset is held
        // against 8 and fails. A length of zero is accepted up to and including the end.
        return length <= size() && offset <= size() - length;
    }

    ByteView sub(std::uint64_t offset, std::uint64_t length = UINT64_MAX) const
    {
        // This test also keeps the subtraction below from wrapping. In a view of 10 bytes, sub(8,
        // 5) gives the last 2 and sub(10) gives an empty view.
        if (offset >= size())
            return {};
        return bytes_.subspan(offset, std::min<std::uint64_t>(length, size() - offset));
    }

    std::uint8_t u8(std::uint64_t offset) const { return offset < size() ? bytes_[offset] : 0; }
    std::uint16_t le16(std::uint64_t offset) const { return little<std::uint16_t>(offset); }
    std::uint32_t le32(std::uint64_t offset) const { return little<std::uint32_t>(offset); }
    std::uint64_t le64(std::uint64_t offset) const { return little<std::uint64_t>(offset); }
    std::uint16_t be16(std::uint64_t offset) const { return big<std::uint16_t>(offset); }
    std::uint32_t be32(std::uint64_t offset) const { return big<std::uint32_t>(offset); }
    std::uint64_t be64(std::uint64_t offset) const { return big<std::uint64_t>(offset); }

    bool matches(std::uint64_t offset, std::string_view expected) const
    {
        // Text that would run past the end does not match; it is not compared in part.
        return has(offset, expected.size()) &&
               std::memcmp(data() + offset, expected.data(), expected.size()) == 0;
    }

    bool isAllZero() const
    {
        // Compares the view with itself moved by one byte: if the first byte is zero and each byte
        // equals the next, all are zero. For 0, 0, 5 the pairs are 0-0 and 0-5, so it fails. An
        // empty view counts as all zero.
        return empty() || (bytes_[0] == 0 && std::memcmp(data(), data() + 1, size() - 1) == 0);
    }

    // The result is not zero-terminated and may contain zero bytes.
    std::string_view chars() const { return {reinterpret_cast<const char*>(data()), size()}; }

    static ByteView of(std::string_view chars)
    {
        return std::span(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size());
    }

private:
    // A zero can be a stored value or a field that does not fit; a caller that must tell them
    // apart asks has() first.
    template <class Integer>
    Integer little(std::uint64_t offset) const
    {
        return has(offset, sizeof(Integer))
                   ? assemble<Integer, false>(data() + offset, std::make_index_sequence<sizeof(Integer)>())
                   : 0;
    }

    template <class Integer>
    Integer big(std::uint64_t offset) const
    {
        return has(offset, sizeof(Integer))
                   ? assemble<Integer, true>(data() + offset, std::make_index_sequence<sizeof(Integer)>())
                   : 0;
    }

    // Written as a fold because compilers turn exactly this shape into a single load.
    template <class Integer, bool BigEndian, std::size_t... Index>
    static Integer assemble(const std::uint8_t* field, std::index_sequence<Index...> /*bytes*/)
    {
        constexpr std::size_t last = sizeof(Integer) - 1;
        // The bytes 34 12 give 0x1234 in little-endian order and 0x3412 in big-endian order. The
        // inner cast widens each byte before the shift, which reaches 56 bits for a 64-bit field.
        return static_cast<Integer>(
            ((static_cast<Integer>(field[Index]) << (8 * (BigEndian ? last - Index : Index))) | ...));
    }

    std::span<const std::uint8_t> bytes_;
};

} // namespace morvask
