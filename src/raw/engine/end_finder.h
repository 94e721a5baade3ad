#pragma once

#include "base/progress.h"
#include "image/mapped_bytes.h"
#include "raw/engine/signature.h"

namespace morvask {

/// Follows one file, sector by sector, to its end signature.
///
/// The signature may turn up anywhere inside the file. What tells the true end is that file systems fill
/// the rest of the last sector with zeros: an end is *clean* when only zeros, or a line end and zeros,
/// follow it there. It is *firm* when there are enough of those to rule out chance.
class EndFinder {
public:
    /// The bytes behind a sector that `examine` needs to see.
    static constexpr std::size_t lookahead = 16;

    struct End {
        std::uint64_t offset = 0;
        bool isExact = false;
    };

    /// No end counts that lies in front of `earliest` or behind `limit`.
    EndFinder(const MappedBytes& volume, const Signature& endSig, std::uint64_t earliest,
              std::uint64_t limit);

    void examine(std::uint64_t sectorOffset, ByteView bytes);

    bool hasCleanEnd() const { return cleanEnd_ != 0; }
    bool hasFirmEnd() const { return isFirm_; }
    /// For a reason from outside to believe the clean end found so far.
    void confirm() { isFirm_ = hasCleanEnd(); }
    /// For a format whose data cannot hold the signature by chance: its first match needs no zeros to be
    /// believed.
    void confirmIfFirstMatch(Progress& progress);
    /// The start of the sector behind the clean end.
    std::uint64_t sectorBehind() const { return roundUp(cleanEnd_, sectorSize); }

    /// The firm end or, failing that, the last match in front of `offset`: too long is better than too short.
    std::optional<End> conclude(std::uint64_t offset, Progress& progress) const;

private:
    /// The file's end, if its signature is the last thing in the sector. `used` is where the zeros begin.
    std::optional<std::uint64_t> cleanEndIn(std::uint64_t sectorOffset, ByteView bytes,
                                            std::size_t used) const;
    std::optional<std::uint64_t> lastMatch(std::uint64_t limit, Progress& progress) const;

    const MappedBytes* volume_;
    const Signature* endSig_;
    /// How many of the signature's last bytes can be zeros.
    std::size_t zeroTail_;
    std::uint64_t earliest_;
    std::uint64_t limit_;
    std::uint64_t cleanEnd_ = 0;
    bool isFirm_ = false;
    bool hadUncleanMatch_ = false;
    bool hadEarlierFirmEnd_ = false;
};

} // namespace morvask
