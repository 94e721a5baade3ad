#include "raw/engine/signature.h"

#include <cstdlib>

namespace morvask {

Signature::Signature(ByteView bytes)
{
    const ByteView kept = bytes.sub(0, longest);
    bytes_.assign(kept.begin(), kept.end());
}

Signature Signature::parse(TextView text)
{
    Bytes bytes;
    while (!text.empty()) {
        const TextView piece = text.substr(0, text.find(u','));
        if (!trimmed(piece).empty())
            bytes.push_back(static_cast<std::uint8_t>(std::strtoull(toUtf8(piece).c_str(), nullptr, 16)));
        text.remove_prefix(std::min(text.size(), piece.size() + 1));
    }
    return Signature(bytes);
}

std::optional<std::size_t> Signature::anchor() const
{
    const std::size_t index = bytes().chars().find_first_not_of(static_cast<char>(wildcard));
    return index == std::string_view::npos ? std::nullopt : std::optional(index);
}

bool Signature::matchesAt(ByteView data, std::size_t offset) const
{
    if (!data.has(offset, size()))
        return false;
    for (std::size_t index = 0; index < size(); ++index) {
        if (bytes_[index] != data.u8(offset + index) && bytes_[index] != wildcard)
            return false;
    }
    return true;
}

std::optional<std::size_t> Signature::findLast(ByteView data, std::size_t end) const
{
    // Leaping from one occurrence of a single byte to the next is far quicker than trying every place.
    // Zero is the byte that disks are full of, so any other is the better choice.
    const std::size_t rare = bytes().chars().find_first_not_of({"*\0", 2});
    std::optional<std::size_t> last;
    for (std::size_t offset = 0; offset < end; ++offset) {
        if (rare != std::string_view::npos) {
            const std::size_t found = data.chars().find(static_cast<char>(bytes_[rare]), offset + rare);
            if (found == std::string_view::npos || found - rare >= end)
                break;
            offset = found - rare;
        }
        if (matchesAt(data, offset))
            last = offset;
    }
    return last;
}

} // namespace morvask
