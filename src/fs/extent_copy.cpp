#include "fs/extent_copy.h"

#include "image/sweep.h"

namespace morvask {
namespace {

using Outcome = SaveResult::Outcome;

SaveResult resultOf(bool whole, std::error_code error)
{
    if (error)
        return SaveResult::failure(error);
    SaveResult result{whole ? Outcome::complete : Outcome::incomplete};
    // What could not be read, or lies past what its clusters hold, is left as zeros in its place.
    if (!whole)
        result.doubt = u"some of it could not be read, and is zeros";
    return result;
}

/// A file that could be read whole, but from blocks that the image's table places on bytes that something
/// else holds too, is named for them. Where bytes were missing as well, its zeros say more.
SaveResult resultOf(bool whole, bool readSharedBytes, std::error_code error)
{
    SaveResult result = resultOf(whole && !readSharedBytes, error);
    if (whole && readSharedBytes && !error)
        result.doubt = u"a block of the image that holds it is damaged";
    return result;
}

SaveResult copyInline(ByteView bytes, std::uint64_t end, FileSink& output)
{
    return resultOf(bytes.size() >= end, output.write(0, bytes.sub(0, end)));
}

SaveResult copyPlain(const Extents& extents, std::uint64_t end, FileSink& output, Progress& progress)
{
    std::error_code error;
    const SweepResult sweep = sweepChunks(extents, progress, {0, end}, [&](const Chunk& chunk) {
        error = output.write(chunk.offset, chunk.bytes);
        return error ? endOfSweep : chunk.end();
    });
    if (sweep.stopped)
        return {Outcome::stopped};
    return resultOf(!sweep.missedData && extents.size() >= end, sweep.readSharedBytes, error);
}

/// The bytes of a unit up to its trailing hole.
std::uint64_t storedPartOfUnit(const Extents& extents, std::uint64_t unitStart, std::uint64_t unitSize)
{
    std::uint64_t stored = 0;
    for (const Extent& piece : extents.piecesFrom(unitStart)) {
        if (piece.offsetInFile >= unitStart + unitSize)
            break;
        if (piece.kind != Extent::Kind::hole)
            stored = std::min(piece.end() - unitStart, unitSize);
    }
    return stored;
}

SaveResult copyCompressed(const Extents& extents, const Compression& compression, std::uint64_t end,
                          FileSink& output, Progress& progress)
{
    const std::uint64_t unitSize = compression.unitSize;
    Bytes input(unitSize);
    Bytes decoded(unitSize);
    bool whole = extents.size() >= end;
    bool readSharedBytes = false;
    std::uint64_t offset = 0;
    while (offset < std::min(end, extents.size())) {
        if (progress.stopRequested())
            return {Outcome::stopped};
        const Extent& first = extents.piecesFrom(offset).front();
        if (first.kind != Extent::Kind::data && first.end() >= offset + unitSize) {
            whole &= first.kind == Extent::Kind::hole;
            offset = roundDown(first.end(), unitSize);
            continue;
        }
        const std::uint64_t wanted = std::min(unitSize, end - offset);
        const MutableBytes stored = MutableBytes(input).first(storedPartOfUnit(extents, offset, unitSize));
        whole &= extents.readAt(offset, stored);
        readSharedBytes |= extents.sharesBytes(offset, stored.size());

        // The last unit may lack its padding. Then only its length tells whether it is compressed.
        const bool isPlain = stored.size() == unitSize ||
                             (offset + stored.size() == extents.size() && stored.size() >= wanted);
        if (!isPlain) {
            std::ranges::fill(decoded, std::uint8_t{0});
            whole &= compression.decodeUnit(stored, decoded);
        }
        if (const auto error = output.write(offset, ByteView(isPlain ? input : decoded).sub(0, wanted)))
            return SaveResult::failure(error);
        offset += unitSize;
    }
    return resultOf(whole, readSharedBytes, {});
}

/// Only holes can make a file larger than its volume. Any other such size is cut to what there is.
std::uint64_t believableSize(const FileData& file)
{
    if (file.inlineBytes)
        return std::min<std::uint64_t>(file.size, file.inlineBytes->size());
    if (file.size <= file.extents.volumeBytes())
        return file.size;
    std::uint64_t known = 0;
    for (const Extent& piece : file.extents.pieces()) {
        if (piece.kind != Extent::Kind::missing)
            known = piece.end();
    }
    // A compressed unit decodes to more than it stores.
    return std::min(file.size, file.compression ? roundUp(known, file.compression->unitSize) : known);
}

SaveResult copyBytes(const FileData& file, std::uint64_t end, FileSink& output, Progress& progress)
{
    if (file.inlineBytes)
        return copyInline(*file.inlineBytes, end, output);
    if (file.compression)
        return copyCompressed(file.extents, *file.compression, end, output, progress);
    return copyPlain(file.extents, end, output, progress);
}

} // namespace

SaveResult copyExtents(const FileData& file, FileSink& output, Progress& progress)
{
    StopOnly stopOnly(progress);
    // Nothing is written beyond the length that the file keeps.
    const std::uint64_t size = believableSize(file);
    SaveResult copied = copyBytes(file, std::min(size, file.initializedSize), output, stopOnly);
    if (copied.outcome == Outcome::stopped || copied.outcome == Outcome::failed)
        return copied;
    SaveResult finished = resultOf(copied.isComplete() && size == file.size && !file.isDoubtful,
                                   output.finish(size, file.times));
    if (finished.outcome == Outcome::incomplete && copied.isComplete())
        finished.doubt = file.isDoubtful ? Text(file.doubt()) : u"it claims more bytes than its volume holds";
    else if (finished.outcome == Outcome::incomplete)
        finished.doubt = std::move(copied.doubt);
    return finished;
}

} // namespace morvask
