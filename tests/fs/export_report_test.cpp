/*
 * Feeds an ExportReport with save results and compares the texts it builds: the summary of the
 * whole export, the list of files with their reasons, and the verdict on a single file. The
 * results are shared constants, and a default SaveResult stands for a file saved completely.
 */
#include "fs/export_report.h"

#include <gtest/gtest.h>

namespace morvask {
namespace {

const SaveResult mayDiffer{SaveResult::Outcome::incomplete};
const SaveResult refused = SaveResult::failure(std::make_error_code(std::errc::permission_denied));
const SaveResult diskFull = SaveResult::failure(std::make_error_code(std::errc::no_space_on_device));

ExportReport reportOf(std::uint64_t total, std::initializer_list<SaveResult> results)
{
    ExportReport report(total);
    for (const SaveResult& result : results)
        report.addFile(result, [] { return Text(u"file"); });
    return report;
}

TEST(ExportReport, CountsTheFilesThatMayDifferApartFromThoseNotWritten)
{
    const std::string notSaved = " files could not be saved completely.\n";
    const std::string differ = " saved at full length but may differ from the original";
    // The total may exceed the results handed in. In the first case the fifth file has no result
    // and is not counted: 2 that may differ and 1 refused make 3. A full disk does count the rest,
    // 1 failed and 2 untried, while a stop counts neither the stopped file nor those after it.
    const std::vector<std::pair<ExportReport, std::string>> cases{
        {reportOf(5, {mayDiffer, {}, refused, mayDiffer}),
         "3 of 5" + notSaved + "2 were" + differ + "; 1 could not be written."},
        {reportOf(1, {mayDiffer}), "1 of 1" + notSaved + "1 was" + differ + '.'},
        // The files that a full disk left untried were not written either.
        {reportOf(4, {{}, diskFull}),
         "Insufficient Disk Space in saving Location\n3 of 4" + notSaved + "3 could not be written."},
        {reportOf(4, {{}, mayDiffer, {SaveResult::Outcome::stopped}}),
         "Saving stopped after 2 of 4 files.\n1 of 4" + notSaved + "1 was" + differ + '.'},
    };
    for (const auto& [report, summary] : cases) {
        EXPECT_FALSE(report.isComplete());
        EXPECT_EQ(toUtf8(report.summary()), summary);
    }
}

TEST(ExportReport, NamesEachFileByPathAndSaysWhy)
{
    ExportReport report(5);
    SaveResult misfit = mayDiffer;
    misfit.doubt = u"its first bytes are not a JPEG's";
    // The first pair is spelled out because the list's type is deduced from it. The files are
    // added out of order, and the list is expected sorted without regard to case, with the slash
    // in front of the blank and the dot. The file saved completely is left out.
    for (const auto& [path, result] : {std::pair{u"b.jpg", misfit},
                                       {u"a.txt", refused},
                                       {u"A b.txt", mayDiffer},
                                       {u"a/z.txt", mayDiffer},
                                       {u"c.txt", SaveResult()}})
        report.addFile(result, [path] { return Text(path); });
    // A folder's files stand together in front of the names that only begin like it.
    EXPECT_EQ(toUtf8(report.details()), "a/z.txt: saved, but it may differ from the original\n"
                                        "A b.txt: saved, but it may differ from the original\n"
                                        "a.txt: could not be written (Permission denied)\n"
                                        "b.jpg: saved, but it may differ from the original: its first bytes "
                                        "are not a JPEG's\n");
    // The verdict is on the file added first, b.jpg, although the sorted list puts it last.
    EXPECT_EQ(toUtf8(report.firstVerdict()),
              "It was saved at full length, but it may differ from the original: its first bytes are not a "
              "JPEG's.");
    EXPECT_EQ(toUtf8(reportOf(1, {refused}).firstVerdict()), "It could not be written (Permission denied).");
}

} // namespace
} // namespace morvask
