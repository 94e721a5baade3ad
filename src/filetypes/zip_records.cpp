/*
 * Looks up the ZIP64 block among the tagged blocks of an extra field, then hands out its values in
 * sequence, so callers must take the fields in the block's order.
 */
#include "filetypes/zip_records.h"

namespace morvask::zip {
namespace {

constexpr std::size_t extraHeaderSize = 4;

} // namespace

Zip64Fields::Zip64Fields(ByteView extra)
{
    for (std::uint64_t at = 0; extra.has(at, extraHeaderSize);) {
        const std::uint16_t length = extra.le16(at + 2);
        if (extra.le16(at) == zip64ExtraTag) {
            values_ = extra.sub(at + extraHeaderSize, length);
            return;
        }
        at += extraHeaderSize + length;
    }
}

std::optional<std::uint64_t> Zip64Fields::take(std::uint32_t field)
{
    if (field != inZip64Field)
        return field;
    if (!values_.has(next_, sizeof(std::uint64_t)))
        return std::nullopt;
    const std::uint64_t value = values_.le64(next_);
    // Only a deferred field moves this on: where the offset alone is deferred, its value is read
    // at 0, not 16.
    next_ += sizeof(std::uint64_t);
    return value;
}

} // namespace morvask::zip
