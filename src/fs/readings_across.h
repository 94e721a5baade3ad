#pragma once

#include "base/sizes.h"
#include "fs/entry_tree.h"
#include "fs/extents.h"

#include <map>
#include <unordered_set>

namespace morvask {

/// The readings of deleted files that their own bytes chose over the one that the volume makes likeliest, and
/// the deleted files saved unnamed. Such a reading may lie across clusters that nothing else on the volume
/// weighed: a file there is in doubt, whether it is saved after the reading was chosen or before.
class ReadingsAcross {
public:
    /// Whether a reading kept so far, of a file of another identity, lies across these extents.
    bool crosses(std::uint64_t identity, const Extents& extents) const;
    /// Keeps a file saved unnamed, to be named should a reading kept later lie across it.
    void keepSaved(EntryId file, std::uint64_t identity, const Extents& extents);
    /// Keeps a reading, as far as its file's first `length` bytes; gives the files kept so far that it lies
    /// across there, each once.
    std::vector<EntryId> keepReading(std::uint64_t identity, const Extents& extents,
                                     std::uint64_t length = UINT64_MAX);
    void clear() { *this = {}; }

private:
    struct Stretch {
        std::uint64_t end;
        std::uint64_t identity;
        EntryId file;
    };
    /// Stretches by their beginnings, none longer than `longest`, which bounds how far in front of a stretch
    /// one that overlaps it can begin: a longer one is kept in parts.
    struct Stretches {
        static constexpr std::uint64_t longest = 16 * MiB;

        std::multimap<std::uint64_t, Stretch> byBegin;

        void add(const Extents& extents, std::uint64_t identity, EntryId file, std::uint64_t length);
        /// Calls `visit` with each stretch of another identity that overlaps the data of these extents in
        /// front of `length`.
        template <class Visit>
        void visitOverlaps(const Extents& extents, std::uint64_t identity, std::uint64_t length,
                           Visit visit) const;
    };

    Stretches readings_;
    Stretches saved_;
    std::unordered_set<EntryId> named_;
};

} // namespace morvask
