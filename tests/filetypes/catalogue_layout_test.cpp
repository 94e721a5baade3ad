#include "filetypes/catalogue_layout.h"
#include "support/test_disks.h"

#include <random>
#include <tuple>

namespace morvask {
namespace {

bool provesItself(const std::string& catalogue, std::uint64_t unit)
{
    return checkCatalogue(ByteView::of(catalogue), unit).provesItself;
}

/// Whether a catalogue proves itself in clusters of 1 KiB and 4 KiB, as it should where `isOwnProven`, and
/// with no cluster of another file's in the place of any one of its own.
void checkEachClusterOfAnother(const std::string& own, const std::string& otherLanguage, bool isOwnProven)
{
    std::mt19937 random(7);
    std::string packed(own.size(), '\0');
    std::ranges::generate(packed, [&] { return static_cast<char>(random()); });
    const std::string text = filler(own.size(), 3);
    for (const std::uint64_t cluster : {1 * KiB, 4 * KiB}) {
        ASSERT_GT(own.size(), 6 * cluster);
        if (isOwnProven) {
            EXPECT_TRUE(provesItself(own, cluster)) << cluster;
        }
        std::size_t languagesTried = 0;
        for (std::uint64_t at = cluster; at < own.size(); at += cluster) {
            const std::uint64_t length = std::min(cluster, own.size() - at);
            const std::uint64_t elsewhere = at + cluster < own.size() ? at + cluster : 0;
            std::string withZeros = own.substr(at, length);
            for (std::size_t zero = 0; zero < withZeros.size(); zero += 16)
                withZeros[zero] = '\0';
            for (const auto& [story, replacement] :
                 {std::pair{"another language's", otherLanguage.substr(at, length)},
                  std::pair{"text", text.substr(at, length)}, std::pair{"zeros", std::string(length, '\0')},
                  std::pair{"packed bytes", packed.substr(at, length)},
                  std::pair{"its own from elsewhere", own.substr(elsewhere, length)},
                  std::pair{"its own an entry further on", own.substr(at + 8, length) + std::string(8, '\0')},
                  std::pair{"its own with zeros where its strings hold none", withZeros}}) {
                std::string replaced = own;
                replaced.replace(at, length, replacement.substr(0, length));
                if (replaced == own)
                    continue;
                languagesTried += story == std::string_view("another language's") ? 1 : 0;
                EXPECT_FALSE(provesItself(replaced, cluster))
                    << story << " cluster at " << at << " of " << cluster;
            }
        }
        // The translations lie in several of its clusters, where the two languages differ.
        EXPECT_GT(languagesTried, 2U) << cluster;
    }
}

/// A catalogue that msgfmt wrote proves itself in clusters of 1 KiB or more, but not with any one of them
/// another's: the same cluster of the same program's catalogue in another language, which holds the same
/// original strings in the same places; text; zeros; bytes as unlike text as packed ones; a cluster of its
/// own from elsewhere, or from a table entry further on; or its own with zeros where no string holds one.
/// Nor in clusters of 512 bytes, nor where a cluster lies inside one of its translations, of which nothing
/// but the text is checked.
TEST(CatalogueLayout, ACatalogueProvesItselfOnlyWithEachOfItsOwnClustersInItsPlace)
{
    EXPECT_FALSE(provesItself(msgfmtCatalogue("de", 300), 512));
    EXPECT_FALSE(provesItself(msgfmtCatalogue("de", 300, 9 * KiB), 4 * KiB));
    // With a header of a few hundred bytes, the cluster in which the translations begin may also hold only
    // the original strings, the same in both languages, in front of the start of the header.
    for (const std::size_t noteBytes : {0, 300, 600, 900}) {
        const std::string own = msgfmtCatalogue("de", 300, 0, noteBytes);
        const std::string otherLanguage = msgfmtCatalogue("fr", 300, 0, noteBytes);
        checkEachClusterOfAnother(own, otherLanguage, noteBytes == 0);
    }
}

/// A header whose tables lie behind the file's end holds no catalogue together: it breaks where the header
/// puts them, and proves nothing.
TEST(CatalogueLayout, TablesBehindTheEndBreakTheHeader)
{
    const std::string header = littleEndian(0x950412DE, 4) + littleEndian(0, 4) + littleEndian(3, 4) +
                               littleEndian(4096, 4) + littleEndian(8192, 4) + littleEndian(0, 4) +
                               littleEndian(28, 4);
    const std::optional<LayoutHeld> layout = catalogueLayoutOf(ByteView::of(header));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->isWhole);
    EXPECT_EQ(layout->heldUpTo, 0U);
    EXPECT_FALSE(provesItself(header, 4 * KiB));
}

/// A catalogue of the first revision, as msgfmt writes one where no string takes a form that the system
/// fixes, ends with the zero of its last string: bytes behind that, as a longer file's that it lies over,
/// break it where they begin. One of the next revision keeps such strings behind the others, and may go on.
TEST(CatalogueLayout, ACatalogueOfTheFirstRevisionEndsWithItsLastString)
{
    const std::string own = msgfmtCatalogue("de", 30);
    const std::string longer = own + filler(2000, 1);
    std::string nextRevision = longer;
    nextRevision.replace(4, 4, littleEndian(1, 4));
    for (const auto& [catalogue, heldUpTo, isWhole] : {std::tuple{own, own.size(), true},
                                                       {longer, own.size(), false},
                                                       {nextRevision, longer.size(), true}}) {
        const std::optional<LayoutHeld> layout = catalogueLayoutOf(ByteView::of(catalogue));
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->isWhole, isWhole) << catalogue.size();
        EXPECT_EQ(layout->heldUpTo, heldUpTo) << catalogue.size();
    }
}

} // namespace
} // namespace morvask
