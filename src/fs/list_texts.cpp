#include "fs/list_texts.h"

#include "base/sizes.h"
#include "platform/os/local_time.h"

namespace morvask {
namespace {

Text localDateText(const std::optional<Instant>& instant)
{
    const auto time = instant ? os::toLocalTime(*instant) : std::nullopt;
    return time ? dateText(*time) : Text();
}

} // namespace

Text dateText(const CalendarTime& time)
{
    constexpr int noon = 12;
    return format(u"%02d/%02d/%d  %02d:%02d %s", time.month, time.day, time.year,
                  time.hour > noon ? time.hour - noon : time.hour, time.minute,
                  time.hour >= noon ? u"PM" : u"AM");
}

Text sizeText(std::uint64_t bytes)
{
    for (const auto& [unit, name] : {std::pair{GiB, u"GB"}, {MiB, u"MB"}, {KiB, u"KB"}}) {
        if (bytes >= unit)
            return format(u"%.2f %s", static_cast<double>(bytes) / static_cast<double>(unit), name);
    }
    return format(u"%lld Bytes", bytes);
}

Text attributeLetters(std::uint32_t bits, std::span<const AttributeLetter> letters)
{
    Text text;
    for (const AttributeLetter& letter : letters) {
        if ((bits & letter.bit) != 0)
            text += letter.text;
    }
    return text;
}

EntryTimeTexts localTimeTexts(const FileTimeStructure& times, Text attributes)
{
    return {localDateText(times.created), localDateText(times.accessed), localDateText(times.modified),
            std::move(attributes)};
}

} // namespace morvask
