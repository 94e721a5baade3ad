#include "filetypes/inflater.h"

#include <climits>

namespace morvask {
namespace {

constexpr int largestWindowBits = 15;
/// Added to the window bits, makes zlib read and check a gzip header and trailer.
constexpr int gzipWrapping = 16;

} // namespace

Inflater::Inflater(Wrapping wrapping)
    : wrapping_(wrapping)
    , buffer_(std::make_unique_for_overwrite<std::array<Bytef, bufferSize>>())
{
    const int windowBits = wrapping == Wrapping::gzip ? largestWindowBits + gzipWrapping : -largestWindowBits;
    isReady_ = inflateInit2(&stream_, windowBits) == Z_OK;
}

Inflater::Inflater(const Inflater& other)
    : Inflater(other.wrapping_)
{
    crc_ = other.crc_;
    inflated_ = other.inflated_;
    inflatedInAll_ = other.inflatedInAll_;
}

Inflater::~Inflater()
{
    if (isReady_)
        inflateEnd(&stream_);
}

void Inflater::restart()
{
    if (isReady_)
        isReady_ = inflateReset(&stream_) == Z_OK;
    crc_ = 0;
    inflated_ = 0;
}

Inflater::Step Inflater::take(ByteView input, std::uint64_t bound)
{
    if (!isReady_)
        return {0, Progress::beyondBound};
    // zlib counts in unsigned ints; the rest is taken on the next call.
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    const uInt given = stream_.avail_in;
    Progress progress = Progress::needsMore;
    while (progress == Progress::needsMore && (stream_.avail_in > 0 || stream_.avail_out == 0)) {
        stream_.next_out = buffer_->data();
        stream_.avail_out = bufferSize;
        const int result = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t made = bufferSize - stream_.avail_out;
        // zlib checks a gzip trailer's CRC itself.
        if (wrapping_ == Wrapping::none)
            crc_ = static_cast<std::uint32_t>(crc32_z(crc_, buffer_->data(), made));
        inflated_ += made;
        inflatedInAll_ += made;
        if (result == Z_STREAM_END)
            progress = Progress::ended;
        else if (result == Z_BUF_ERROR && stream_.avail_in == 0)
            break; // all output was out already; the stream goes on in the next input
        else if (result != Z_OK)
            progress = Progress::broken;
        else if (inflatedInAll_ > bound)
            progress = Progress::beyondBound;
    }
    return {given - stream_.avail_in, progress};
}

} // namespace morvask
