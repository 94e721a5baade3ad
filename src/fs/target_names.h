#pragma once

#include "base/text.h"

#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace morvask {

/// Turns a name from an image into exactly one harmless path component, in UTF-8.
/// A `suffix` goes in front of the extension; both survive when the name has to be shortened.
std::string safeName(TextView name, std::string_view suffix = {});

/// Hands out the names of one folder, so that no two entries get the same.
class TargetNames {
public:
    /// The safe form of the name, unless that is taken.
    [[nodiscard]] std::optional<std::string> takeOwn(TextView name);
    /// The first of "name (2)", "name (3)" and so on that is free.
    [[nodiscard]] std::string takeNumbered(TextView name);

private:
    std::unordered_set<std::string> taken_;
    std::unordered_map<std::string, std::uint64_t> lastNumber_;
};

} // namespace morvask
