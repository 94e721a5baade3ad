#include "raw/carved_export.h"

#include "fs/export_folder.h"
#include "fs/extent_copy.h"

namespace morvask {
namespace {

ExportFolder::Target reserveOne(ExportFolder& output, TextView name)
{
    const ExportFolder::Wanted wanted{name};
    return output.reserve({&wanted, 1}).front();
}

SaveResult saveFile(ExportFolder& output, TextView name, const CarvedFile& file,
                    const readWriteInterface& reader, Progress& progress)
{
    FileData data{.size = file.size,
                  .extents = {reader, reader.size()},
                  .isDoubtful = !file.isExact,
                  .whyDoubtful = u"where it ends is a guess"};
    data.extents.addData(file.start, file.size);
    ExportFolder::Target target = reserveOne(output, name);
    return output.saveFile(target, [&](FileSink& sink) { return copyExtents(data, sink, progress); });
}

} // namespace

ExportReport saveCarvedFiles(const myJpg& engine, std::span<const CarvedFile> files,
                             const readWriteInterface& reader, const std::filesystem::path& folder,
                             Progress& progress)
{
    std::map<Text, std::vector<CarvedFile>> byCategory;
    for (const CarvedFile& file : files)
        byCategory[engine.definitions()[file.typeIndex].rule.category].push_back(file);

    ExportReport report(files.size());
    progress.setRange(files.size());
    ExportFolder output(folder, reader.imageIdentity(), ExportFolder::Existing::keep);
    for (const auto& [category, members] : byCategory) {
        if (report.mustEnd())
            break;
        ExportFolder::Target target = reserveOne(output, category);
        const std::error_code error = output.enter(target);
        for (auto file = members.begin(); file != members.end() && !report.mustEnd(); ++file) {
            const Text name = engine.nameOf(*file);
            const Text path = format(u"%s/%s", category, name);
            progress.setStatus(u"saving File  " + path);
            report.addFile(error ? SaveResult::failure(error)
                                 : saveFile(output, name, *file, reader, progress),
                           [&] { return Text(path); });
            progress.setPosition(report.filesDone());
        }
        if (!error)
            output.leave();
    }
    report.keepListIn(output, folder);
    return report;
}

} // namespace morvask
