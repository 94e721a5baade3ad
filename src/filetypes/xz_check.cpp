#include "filetypes/format_check.h"

#include <lzma.h>

#include <algorithm>
#include <array>
#include <thread>

namespace morvask {
namespace {

/// Decoding costs 25 to 50 ms per MiB of a stream, so that checking a larger one would keep a save busy for
/// most of a minute or more: it is left unchecked.
constexpr std::uint64_t xzCheckedSize = 1 * GiB;

/// Checks every block of every xz stream, and the streams' indexes and padding, with liblzma's own checks.
class XzCheck final : public FormatCheck {
public:
    explicit XzCheck(DecoderShare share)
        : buffer_(std::make_unique_for_overwrite<std::array<std::uint8_t, bufferSize>>())
    {
        // A stream of several blocks, as packages are made, is decoded on several threads, fewer where they
        // would need more memory than the share; one of a single block on one.
        lzma_mt options{};
        options.flags = LZMA_CONCATENATED | LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK;
        options.threads = std::clamp(std::thread::hardware_concurrency(), 1U, std::max(share.threads, 1U));
        // On one thread it decodes the bytes as they come, where it would take in the whole of a block whose
        // size the stream gives before decoding it: a decoder that breaks then tells closely where.
        options.memlimit_threading = options.threads == 1 ? 1 : share.memory;
        options.memlimit_stop = share.memory;
        isReady_ = lzma_stream_decoder_mt(&stream_, &options) == LZMA_OK;
    }
    XzCheck(const XzCheck&) = delete;
    XzCheck& operator=(const XzCheck&) = delete;
    ~XzCheck() override { lzma_end(&stream_); }

protected:
    std::size_t step(ByteView bytes) override
    {
        if (!isReady_ || offset() >= xzCheckedSize) {
            stopChecking();
            return 0;
        }
        stream_.next_in = bytes.data();
        stream_.avail_in = bytes.size();
        decode(LZMA_RUN, offset() + bytes.size());
        return bytes.size() - stream_.avail_in;
    }

    void drain() override
    {
        if (!isReady_) {
            stopChecking();
            return;
        }
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        decode(LZMA_FINISH, offset());
    }

    bool isWhole() const override { return hasEnded_; }

private:
    static constexpr std::size_t bufferSize = 64 * KiB;

    /// Runs the decoder until it has taken all its input or settled the verdict.
    void decode(lzma_action action, std::uint64_t taken)
    {
        for (;;) {
            stream_.next_out = buffer_->data();
            stream_.avail_out = bufferSize;
            const lzma_ret result = lzma_code(&stream_, action);
            switch (result) {
            case LZMA_OK: break;
            case LZMA_STREAM_END: hasEnded_ = true; return;
            case LZMA_NO_CHECK:
            case LZMA_UNSUPPORTED_CHECK:
                // A stream without a check it can verify is still decoded, so that its structure is checked.
                leaveUnchecked();
                break;
            case LZMA_MEMLIMIT_ERROR:
                lackMemory();
                stopChecking();
                return;
            case LZMA_MEM_ERROR:
            case LZMA_OPTIONS_ERROR:
                // A block header whose CRC held asks for more than is given, or for a filter not known here.
                stopChecking();
                return;
            default: failAt(stream_.total_in); return;
            }
            if (stream_.total_out > decodingBound(taken)) {
                stopChecking();
                return;
            }
            if (stream_.avail_in == 0 && stream_.avail_out > 0 && action == LZMA_RUN)
                return;
        }
    }

    lzma_stream stream_ = LZMA_STREAM_INIT;
    bool isReady_ = false;
    bool hasEnded_ = false;
    std::unique_ptr<std::array<std::uint8_t, bufferSize>> buffer_;
};

} // namespace

std::unique_ptr<FormatCheck> makeXzCheck(DecoderShare share)
{
    return std::make_unique<XzCheck>(share);
}

} // namespace morvask
