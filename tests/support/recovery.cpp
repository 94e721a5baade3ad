/*
 * Scans a volume file without any page and saves what it finds into memory. The constructor opens
 * the volume, runs the parser and fills entries, on which save and lostOf then rely.
 */
#include "support/recovery.h"

#include "fs/factory/create_parser.h"

namespace morvask {

std::error_code StringSink::write(std::uint64_t offset, ByteView written)
{
    // Grows but does not shrink, so pieces may arrive in any order; gaps are zeros.
    bytes.resize(std::max(bytes.size(), offset + written.size()));
    bytes.replace(offset, written.size(), written.chars());
    bytesWritten += written.size();
    return {};
}

std::error_code StringSink::finish(std::uint64_t length, const FileTimeStructure& fileTimes)
{
    // Cuts off what was written beyond the file's length, or adds zeros up to it.
    bytes.resize(length);
    times = fileTimes;
    return {};
}

Recovery::Recovery(const Path& volume, FileSystem fileSystem, const ScanRequest& request)
    : parser(createParser(fileSystem))
{
    EXPECT_TRUE(reader.open(volume).opened);
    parser->initVolume(reader, {{}, {}, format(u"%d", file_size(volume) / MiB)}, progress);
    // The candidates are looked for before the scan.
    if (request.scanMode == ScanMode::advanced)
        candidates = parser->findCandidates(3);
    outcome = parser->scan(request);
    parser->walk(rootEntry, [this](EntryId found) {
        EntryId& known = entries[toUtf8(parser->pathBelow(rootEntry, found, u'/').substr(1))];
        // A live entry replaces what has its path; a deleted one just fills an empty place.
        if (known == noEntry || !parser->entry(found).isDeleted)
            known = found;
        return true;
    });
}

Recovery::Saved Recovery::save(const std::string& path)
{
    Saved saved;
    const SaveResult result = parser->saveFileData(id(path), saved, progress);
    saved.isComplete = result.isComplete();
    saved.doubt = toUtf8(result.doubt);
    return saved;
}

Paths Recovery::lostOf(const Manifest& manifest)
{
    Paths lost;
    for (const auto& [path, line] : manifest) {
        // Only the browser gives recycled files the names that the manifest has.
        if (path.starts_with('$'))
            continue;
        // A path that was not found gives an incomplete Saved and so counts as lost.
        const Saved saved = entries.contains(path) ? save(path) : Saved();
        if (!saved.isComplete || sha256(saved.bytes) != line.hash)
            lost.push_back(path);
    }
    return lost;
}

} // namespace morvask
