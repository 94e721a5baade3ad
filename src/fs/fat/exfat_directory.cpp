#include "fs/fat/exfat_directory.h"

namespace morvask {
namespace {

constexpr std::uint8_t allocationPossible = 0x01;
constexpr std::uint8_t noFatChain = 0x02;

} // namespace

bool EntrySet::fits(std::size_t index) const
{
    using enum ExFatSlot::Type;
    if (index == 0)
        return slot(0).is(file);
    return index == 1 ? slot(1).is(stream) && nameLength() != 0 : slot(index).is(name);
}

bool EntrySet::isPlausible() const
{
    const ByteView stream = slot(1).bytes;
    if (!hasPlausibleStart() || stream.u8(2) != 0 || stream.le16(6) != 0 || stream.le32(16) != 0 ||
        (streamFlags() & ~noFatChain) != allocationPossible)
        return false;
    for (std::size_t index = 1; index < slotCount(); ++index) {
        if (!fits(index) || slot(index).bytes.u8(1) > (allocationPossible | noFatChain))
            return false;
    }
    return true;
}

bool EntrySet::hasValidChecksum() const
{
    const ByteView whole = bytes.sub(0, (1 + secondaryCount()) * slotSize);
    // Drivers differ in whether they renew the sum when they clear the in-use bits.
    for (const std::uint8_t restored : {ExFatSlot::inUse, std::uint8_t{0}}) {
        std::uint16_t sum = 0;
        for (std::size_t offset = 0; offset < whole.size(); ++offset) {
            if (offset != 2 && offset != 3)
                sum = static_cast<std::uint16_t>(
                    std::rotr(sum, 1) + (whole.u8(offset) | (offset % slotSize == 0 ? restored : 0)));
        }
        if (sum == bytes.le16(2))
            return true;
    }
    return false;
}

ExFatFileEntry EntrySet::entry() const
{
    ExFatFileEntry found{{}, slot(1).firstCluster(), created(), accessed(), modified()};
    found.attributes = static_cast<std::uint8_t>(attributes());
    found.isContiguous = (streamFlags() & noFatChain) != 0;
    for (std::size_t index = 2; index < slotCount(); ++index)
        found.name += fromUtf16Le(slot(index).bytes.sub(2));
    found.name = untilTerminator(found.name.substr(0, nameLength()));
    found.isFolder = isFolder();
    found.isDeleted = !slot(0).isInUse();
    found.size = std::min(isFolder() ? slot(1).dataLength() : validDataLength(), beyondAnyDisk);
    return found;
}

void ExFatSlotDecoder::decode(ByteView slots, bool isSuspect, std::vector<FatFileEntry>& entries)
{
    for (std::size_t offset = 0; slots.has(offset, slotSize); offset += slotSize) {
        const ExFatSlot slot{slots.sub(offset, slotSize)};
        if (slot.is(ExFatSlot::Type::file))
            gathered_.clear();
        else if (gathered_.empty())
            continue;
        gathered_.insert(gathered_.end(), slot.bytes.begin(), slot.bytes.end());

        const EntrySet set{gathered_};
        const std::size_t count = gathered_.size() / slotSize;
        if (!set.fits(count - 1)) {
            gathered_.clear();
        } else if (count == set.slotCount()) {
            if (!isSuspect || set.isPlausible())
                entries.push_back(set.entry());
            gathered_.clear();
        }
    }
}

bool ExFatSlotDecoder::opens(const FatFileEntry& /*folder*/, ByteView /*slots*/) const
{
    // Nothing marks the start of an exFAT directory.
    return true;
}

bool ExFatSlotDecoder::continuesWith(ByteView slots) const
{
    Bytes joined = gathered_;
    joined.insert(joined.end(), slots.begin(), slots.end());
    const EntrySet set{joined};
    return set.isPlausible() && set.hasValidChecksum();
}

} // namespace morvask
