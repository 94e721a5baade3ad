#pragma once

#include "fs/parser.h"
#include "support/memory_files.h"
#include "support/test_disks.h"

namespace morvask {

/// Collects a file in memory.
class StringSink : public FileSink {
public:
    std::error_code write(std::uint64_t offset, ByteView written) override;
    std::error_code finish(std::uint64_t length, const FileTimeStructure& fileTimes) override;

    std::string bytes;
    std::uint64_t bytesWritten = 0;
    FileTimeStructure times;
};

/// One scan of a volume file, without any page.
class Recovery {
public:
    struct Saved : StringSink {
        bool isComplete = false;
        /// What the report says against it, where it is named.
        std::string doubt;
    };

    Recovery(const Path& volume, FileSystem fileSystem, const ScanRequest& request = {});

    /// Throws when the scan did not find that path.
    EntryId id(const std::string& path) const { return entries.at(path); }
    Saved save(const std::string& path);
    /// The paths of the manifest that do not come back whole, each in its place.
    std::vector<std::string> lostOf(const Manifest& manifest);

    FlatReader reader;
    Progress progress;
    std::unique_ptr<Parser> parser;
    Candidates candidates;
    ScanOutcome outcome;
    /// Everything below the root, by its path with '/'. Of two entries with one path, the live one.
    std::map<std::string, EntryId> entries;
};

using Paths = std::vector<std::string>;

} // namespace morvask
