#pragma once

#include "base/text.h"
#include "base/times.h"

namespace morvask {

/// The texts of one entry for the file list. Each is empty when the volume has nothing for it.
struct EntryTimeTexts {
    Text created;
    Text accessed;
    Text modified;
    Text attributes;
};

/// What the list shows for one attribute or permission bit.
struct AttributeLetter {
    std::uint32_t bit;
    TextView text;
};

Text dateText(const CalendarTime& time);
Text sizeText(std::uint64_t bytes);
Text attributeLetters(std::uint32_t bits, std::span<const AttributeLetter> letters);

/// The texts for a file system that stores its times in UTC.
EntryTimeTexts localTimeTexts(const FileTimeStructure& times, Text attributes);

} // namespace morvask
