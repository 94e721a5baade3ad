#include "browser/engine/recycle_bin.h"

#include <map>

namespace morvask {
namespace {

constexpr std::uint64_t recordSizeLimit = 2048;

/// A "$I" file of the recycle bin, which holds the original path of the "$R" file beside it.
struct RecycleRecord {
    /// The version that Windows 10 writes, with the path's length in front of it.
    static constexpr std::uint64_t lengthFirstVersion = 2;

    ByteView bytes;

    bool hasPathLength() const { return bytes.le64(0) == lengthFirstVersion; }
    ByteView path() const
    {
        return hasPathLength() ? bytes.sub(28, sizeof(char16_t) * bytes.le32(24)) : bytes.sub(24);
    }
};

/// Takes a file of a size that is known to be small.
class MemorySink final : public FileSink {
public:
    explicit MemorySink(std::size_t size)
        : bytes(size)
    {
    }

    std::error_code write(std::uint64_t offset, ByteView written) override
    {
        if (!ByteView(bytes).has(offset, written.size()))
            return std::make_error_code(std::errc::file_too_large);
        std::ranges::copy(written, MutableBytes(bytes).subspan(offset).begin());
        return {};
    }

    std::error_code finish(std::uint64_t /*length*/, const FileTimeStructure& /*times*/) override
    {
        return {};
    }

    Bytes bytes;
};

constexpr TextView recordPrefix = u"$I";
constexpr TextView dataPrefix = u"$R";

/// Only the prefix tells the two apart; the rest of the name, "$I" or not, is the same in both.
Text twinOf(const Text& recordName)
{
    return Text(dataPrefix) + recordName.substr(recordPrefix.size());
}

} // namespace

RecycleBin::RecycleBin(EntryTree& tree, Progress& progress)
    : tree_(tree)
    , progress_(progress)
{
}

Text RecycleBin::originalNameIn(ByteView record)
{
    const Text path = untilTerminator(fromUtf16Le(RecycleRecord{record}.path()));
    return path.substr(path.rfind(u'\\') + 1);
}

void RecycleBin::restoreRecycleBinNames()
{
    for (const EntryId bin : tree_.children(rootEntry)) {
        const Text& name = tree_.entry(bin).name;
        if (!equalsIgnoreCase(name, u"$RECYCLE.BIN") && !equalsIgnoreCase(name, u"$RECYCLEBIN"))
            continue;
        // NTFS has a folder for each user in the bin; the other file systems use the bin itself.
        const std::vector<EntryId> contents = tree_.children(bin);
        for (const EntryId user : contents)
            renameRecycled(tree_.children(user));
        renameRecycled(contents);
    }
}

void RecycleBin::restoreNamesAnywhere()
{
    std::vector<EntryId> entries;
    tree_.walk(rootEntry, [&](EntryId id) {
        if (tree_.entry(id).name.starts_with(u'$'))
            entries.push_back(id);
        return true;
    });
    renameRecycled(entries);
}

void RecycleBin::renameRecycled(const std::vector<EntryId>& entries)
{
    std::map<Text, Text> recycleNameMap;
    for (const EntryId id : entries) {
        if (!tree_.entry(id).name.starts_with(recordPrefix) || progress_.stopRequested())
            continue;
        if (Text original = readRecycleInfo(id); !original.empty())
            recycleNameMap[twinOf(tree_.entry(id).name)] = std::move(original);
    }
    for (const EntryId id : entries) {
        if (const auto original = recycleNameMap.find(tree_.entry(id).name); original != recycleNameMap.end())
            tree_.rename(id, original->second);
    }
}

Text RecycleBin::readRecycleInfo(EntryId record)
{
    const Entry& file = tree_.entry(record);
    if (file.isFolder || file.size >= recordSizeLimit)
        return {};
    MemorySink sink(file.size);
    return tree_.saveFileData(record, sink, progress_).isComplete() ? originalNameIn(sink.bytes) : Text();
}

} // namespace morvask
