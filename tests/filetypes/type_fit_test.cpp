#include "filetypes/type_fit.h"
#include "support/recovery.h"

namespace morvask {
namespace {

constexpr std::size_t clusterSize = 2 * KiB;

/// The files that programs of their own type wrote onto a volume, by name.
class RealFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const TestVolume volume("fat16-typed");
        Recovery recovery(volume.path(), FileSystem::fat16);
        for (const auto& [path, line] : volume.manifest()) {
            if (path.starts_with("kinds/"))
                files_[path.substr(path.find('/') + 1)] = recovery.save(path).bytes;
        }
        text_ = recovery.save("kept.txt").bytes;
    }

    static const std::string& file(const std::string& name) { return files_.at(name); }
    static const std::map<std::string, std::string>& files() { return files_; }
    static const std::string& text() { return text_; }

    /// Bytes that no type begins with: the middle of a compressed archive.
    static std::string middle() { return file("archive.7z").substr(8 * KiB); }

private:
    static inline std::map<std::string, std::string> files_;
    static inline std::string text_;
};

TypeFit fitOf(const std::string& name, std::string_view bytes)
{
    const ByteView whole = ByteView::of(bytes);
    const std::size_t tail = std::min(bytes.size(), typeTailSize);
    return typeFitOf(fromUtf8(name), bytes.size(), whole.sub(0, typeHeadSize),
                     whole.sub(bytes.size() - tail));
}

/// A file shorter than a cluster leaves zeros behind it in its last one.
std::string withFirstCluster(std::string bytes, std::string_view other)
{
    std::string cluster(other.substr(0, clusterSize));
    cluster.resize(clusterSize);
    return bytes.replace(0, clusterSize, cluster).substr(0, bytes.size());
}

TEST_F(RealFiles, FitTheirTypeInAnyCaseButNotWithAnotherFilesBytesInTheirFirstCluster)
{
    // Each file with the first cluster of a file of another type.
    const std::map<std::string, std::string> others{
        {"archive.7z", "report.xz"},     {"archive.zip", "archive.7z"},  {"film.3gp", "picture.gif"},
        {"film.avi", "tone.wav"},        {"film.mkv", "film.mp4"},       {"film.mov", "film.webm"},
        {"film.mp4", "film.avi"},        {"film.webm", "tone.m4a"},      {"letter.docx", "picture.pdf"},
        {"notes.sqlite", "table.xls"},   {"picture.bmp", "report.gz"},   {"picture.gif", "picture.bmp"},
        {"picture.jpg", "picture.png"},  {"picture.pdf", "letter.docx"}, {"picture.png", "picture.jpg"},
        {"picture.tif", "picture.webp"}, {"picture.webp", "tone.wav"},   {"report.bz2", "report.gz"},
        {"report.gz", "report.bz2"},     {"report.xz", "archive.7z"},    {"table.xls", "notes.sqlite"},
        {"tone.flac", "untagged.mp3"},   {"tone.m4a", "film.mkv"},       {"tone.mp3", "tone.ogg"},
        {"tone.ogg", "tone.flac"},       {"tone.wav", "picture.webp"},   {"untagged.mp3", "film.3gp"},
    };
    ASSERT_EQ(files().size(), others.size());
    for (const auto& [name, bytes] : files()) {
        std::string upperCase = name;
        std::ranges::transform(upperCase, upperCase.begin(),
                               [](char letter) { return std::toupper(letter); });
        EXPECT_EQ(fitOf(name, bytes), TypeFit::fits) << name;
        EXPECT_EQ(fitOf(upperCase, bytes), TypeFit::fits) << name;
        EXPECT_EQ(fitOf(name, withFirstCluster(bytes, file(others.at(name)))), TypeFit::doesNotFit) << name;
        EXPECT_EQ(fitOf(upperCase, withFirstCluster(bytes, middle())), TypeFit::doesNotFit) << name;
    }
}

TEST_F(RealFiles, ThatFixTheirEndDoNotFitWithOtherBytesInTheirLastCluster)
{
    for (const std::string name : {"picture.png", "archive.zip"}) {
        std::string bytes = file(name);
        const std::size_t last = roundDown(bytes.size() - 1, clusterSize);
        EXPECT_EQ(fitOf(name, bytes.replace(last, clusterSize, middle().substr(0, bytes.size() - last))),
                  TypeFit::doesNotFit)
            << name;
    }
    // Readers stop at the end, so what a writer left behind it is no reason for doubt.
    EXPECT_EQ(fitOf("picture.png", file("picture.png") + middle()), TypeFit::fits);
}

TEST_F(RealFiles, ThatBeginInAnyOfTheWaysTheirTypeAllows)
{
    // The same film without its file type box, as QuickTime wrote them before there was one.
    const std::string film = file("film.mov");
    ASSERT_EQ(film.substr(4, 4), "ftyp");
    const std::string withoutType = film.substr(ByteView::of(film).be32(0));
    ASSERT_EQ(withoutType.substr(4, 4), "wide");
    EXPECT_EQ(fitOf("old.mov", withoutType), TypeFit::fits);
    EXPECT_EQ(fitOf("old.mov", withoutType.substr(8)), TypeFit::fits);

    // Programs of other kinds keep text under some of the names of Office's files, and RIFF files of Vorbis
    // under that of Ogg's.
    for (const std::string name : {"graph.dot", "catalogue.msg", "translations.pot"})
        EXPECT_EQ(fitOf(name, text()), TypeFit::fits) << name;
    for (const std::string name : {"letter.doc", "table.xls", "slides.ppt", "picture.jpg"})
        EXPECT_EQ(fitOf(name, text()), TypeFit::doesNotFit) << name;
    EXPECT_EQ(fitOf("tone.ogg", file("tone.wav")), TypeFit::fits);
    // A short name keeps three letters of a longer extension, which may be that of any type they begin.
    for (const auto& [name, original] : {std::pair{"LETTER~1.DOC", "letter.docx"},
                                         {"TABLE~1.XLS", "letter.docx"},
                                         {"PICTUR~1.JPE", "picture.jpg"}})
        EXPECT_EQ(fitOf(name, file(original)), TypeFit::fits) << name;
    // Three letters that no type has are not checked, though a longer extension that they begin is.
    for (const std::string name : {"drawing.svg", "schema.sql", "movie.fla", "PICTUR~1.WEB"})
        EXPECT_EQ(fitOf(name, text()), TypeFit::notChecked) << name;
    EXPECT_EQ(fitOf("LETTER~1.DOC", withFirstCluster(file("letter.docx"), middle())), TypeFit::doesNotFit);
    EXPECT_EQ(fitOf("slides.pot", file("table.xls")), TypeFit::fits);

    const TestVolume starts("jpeg-starts");
    const std::string pictures = readFile(starts.path());
    for (const auto& [path, line] : starts.manifest()) {
        const std::size_t offset = std::stoull(path.substr(path.find('/') + 1));
        EXPECT_EQ(fitOf("picture.jpeg", std::string_view(pictures).substr(offset, 8 * KiB)), TypeFit::fits)
            << path;
    }
}

TEST_F(RealFiles, AreNotCheckedUnlessTheirNameGivesAKnownTypeAndTheyHoldAByte)
{
    const std::string& picture = file("picture.jpg");
    for (const std::string name :
         {"picture.bin", "picture", "picture.", ".jpg", "picture.jpg.bak", "$IAB12CD.jpg"})
        EXPECT_EQ(fitOf(name, middle()), TypeFit::notChecked) << name;
    EXPECT_EQ(fitOf("empty.jpg", ""), TypeFit::notChecked);
    EXPECT_EQ(fitOf("archive.tar.gz", file("report.gz")), TypeFit::fits);
    EXPECT_EQ(fitOf(" picture.jpg ", picture), TypeFit::fits);
    EXPECT_EQ(fitOf("short.jpg", picture.substr(0, 2)), TypeFit::doesNotFit);
}

/// Saves a file through the checking sink, in pieces of a size and order of its own.
class Pieces {
public:
    explicit Pieces(std::string_view bytes)
        : bytes_(bytes)
    {
    }

    Pieces& write(std::size_t offset, std::size_t length)
    {
        EXPECT_FALSE(sink_.write(offset, ByteView::of(bytes_.substr(offset, length))));
        return *this;
    }

    TypeFit finish(const std::string& name, std::uint64_t length)
    {
        EXPECT_FALSE(sink_.finish(length, {}));
        EXPECT_EQ(saved_.bytes.size(), length);
        return typeFit(name);
    }

    TypeFit typeFit(const std::string& name) const { return sink_.typeFit(fromUtf8(name)); }

    const StringSink& saved() const { return saved_; }

private:
    std::string_view bytes_;
    StringSink saved_;
    TypeCheckingSink sink_{saved_};
};

TEST_F(RealFiles, AreCheckedAsTheyWereWrittenWithHolesAsZeros)
{
    const std::string& archive = file("archive.zip");
    const std::size_t size = archive.size();
    Pieces unfinished(archive);
    EXPECT_EQ(unfinished.write(0, size).saved().bytes, archive);
    EXPECT_EQ(unfinished.saved().bytesWritten, size);
    EXPECT_EQ(unfinished.typeFit("archive.zip"), TypeFit::notChecked);

    // Whatever the order and size of the pieces, the ends are those of the file as it was finished.
    Pieces backwards(archive);
    for (std::size_t piece = divideRoundingUp(size, 1000); piece-- > 0;)
        backwards.write(piece * 1000, 1000);
    EXPECT_EQ(backwards.finish("archive.zip", size), TypeFit::fits);
    EXPECT_EQ(Pieces(archive).write(0, 3).write(3, size).finish("archive.zip", size), TypeFit::fits);

    // Its end record in a hole that was never written, or beyond a length that cuts it off.
    const std::size_t endRecord = archive.rfind("PK\5\6");
    EXPECT_EQ(Pieces(archive).write(0, endRecord).write(endRecord + 4, size).finish("archive.zip", size),
              TypeFit::doesNotFit);
    EXPECT_EQ(Pieces(archive).write(0, size).finish("archive.zip", size + typeTailSize), TypeFit::doesNotFit);
    EXPECT_EQ(Pieces(archive).write(clusterSize, size).finish("archive.zip", size), TypeFit::doesNotFit);
}

} // namespace
} // namespace morvask
