#include "filetypes/format_check.h"
#include "filetypes/inflater.h"

namespace morvask {
namespace {

/// The first byte of a gzip member, as of any that follows the one before.
constexpr std::uint8_t gzipFirstByte = 0x1F;

/// Checks every member of a gzip file: its header, with the CRC of the header where it has one, and its
/// data's CRC-32 and length.
class GzipCheck final : public FormatCheck {
protected:
    std::size_t step(ByteView bytes) override
    {
        if (!inMember_) {
            // Members follow each other to the end; anything else behind them is not checked.
            if (bytes.u8(0) != gzipFirstByte) {
                stopChecking();
                return 0;
            }
            inflater_.restart();
            inMember_ = true;
        }
        const Inflater::Step step = inflater_.take(bytes, decodingBound(offset() + bytes.size()));
        switch (step.progress) {
        case Inflater::Progress::needsMore: break;
        case Inflater::Progress::ended:
            inMember_ = false;
            holdUpTo(offset() + step.taken);
            break;
        case Inflater::Progress::broken: fail(); break;
        case Inflater::Progress::beyondBound: stopChecking(); break;
        }
        return step.taken;
    }

    bool isWhole() const override { return !inMember_; }

private:
    Inflater inflater_{Inflater::Wrapping::gzip};
    bool inMember_ = false;
};

} // namespace

std::unique_ptr<FormatCheck> makeGzipCheck()
{
    return std::make_unique<GzipCheck>();
}

} // namespace morvask
