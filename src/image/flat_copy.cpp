/*
 * Copies the stored chunks of a virtual disk to the same offsets of a flat file, leaving out pages
 * of zeros, and calls finish with the full disk size only after a sweep that was neither stopped
 * nor met an error.
 */
#include "image/flat_copy.h"

#include "image/sweep.h"

namespace morvask {
namespace {

/// Writes the chunk but for its pages of zeros.
std::error_code writeSparsely(FileSink& output, const Chunk& chunk)
{
    constexpr std::size_t page = 4 * KiB;
    for (std::size_t begin = 0; begin < chunk.length; begin += page) {
        std::size_t end = begin;
        while (end < chunk.length && !chunk.bytes.sub(end, page).isAllZero())
            end += page;
        if (const auto error = output.write(chunk.offset + begin, chunk.bytes.sub(begin, end - begin)))
            return error;
        // The loop's own step then skips the zero page that ended the run: of the pages data,
        // data, zero, data, the first write takes 8 KiB and the next data is written from 12 KiB
        // on.
        begin = end;
    }
    return {};
}

Text savedText(std::uint64_t done, std::uint64_t total)
{
    return format(u"%Ld MB of %Ld MB or %Lf GB of %Lf GB Saved", done / MiB, total / MiB,
                  static_cast<double>(done) / GiB, static_cast<double>(total) / GiB);
}

} // namespace

SaveResult copyFlatImage(const readWriteInterface& reader, FileSink& output, Progress& progress)
{
    const std::uint64_t total = reader.size();
    std::error_code error;
    const SweepResult sweep = sweepChunks(reader, progress, {0, total}, [&](const Chunk& chunk) {
        error = writeSparsely(output, chunk);
        progress.setStatus(savedText(chunk.end(), total));
        // endOfSweep lies behind every range, so the first write error ends the sweep and no later
        // chunk overwrites it.
        return error ? endOfSweep : chunk.end();
    });
    // A copy that ended early keeps its short length, so that nobody takes it for the disk.
    if (sweep.stopped)
        return {SaveResult::Outcome::stopped};
    if (!error)
        error = output.finish(total, {});
    if (error)
        return SaveResult::failure(error);
    return {sweep.isWhole() ? SaveResult::Outcome::complete : SaveResult::Outcome::incomplete};
}

} // namespace morvask
