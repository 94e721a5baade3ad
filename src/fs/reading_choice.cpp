#include "fs/reading_choice.h"

#include "filetypes/catalogue_layout.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"
#include "filetypes/type_fit.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <utility>

namespace morvask {
namespace {

using Span = OverwriteCheck::Span;

/// However a volume lies, no file costs more readings than this, nor more of them checked from its first
/// byte, nor more reads of all of its bytes, and of this many bytes besides, which small files may spend on
/// many readings.
constexpr unsigned mostReadings = 1024;
constexpr unsigned mostReadingsFromStart = 64;
constexpr std::uint64_t mostReadsOfIt = 8;
constexpr std::uint64_t bytesBesides = 256 * MiB;
/// Nor more pieces of all its readings: the way along a volume that lies in many small pieces costs as much
/// to lay out as to read.
constexpr std::size_t mostPiecesInAll = std::size_t{16} << 20;
/// Of the turns behind the part of a file whose checks held, so many of the nearest are tried, of those at
/// whole stretches and of those within free runs, and so many of them changed at once: a part whose check
/// fails may cross several wrong turns.
constexpr std::size_t nearestTried = 8;
constexpr std::size_t nearestWithinTried = 12;
constexpr int mostChangedAtOnce = 3;
/// A file with no entry left that stood in the way, or the first piece of a deleted file that lay in pieces
/// itself, took so many clusters, at most, at either end of a free stretch, or in the middle of the one
/// where the checks fail, as far as a reading looks for it; and as far as so many clusters into that one.
constexpr std::uint64_t mostClustersSkipped = 4;
constexpr std::uint64_t mostClustersInto = 4;
/// Where no turn gets a file's checks further, a file whose entry is lost since may have pushed it on
/// further than any of them: it may break behind any cluster of the part where its checks fail, in front of
/// where a decoder broke, and go on at any free cluster ahead. So many of those clusters are tried, from
/// where the part that held ends, and so many free clusters behind each; and no more of those readings than
/// so many in all, each checked on from the part that held, and not read further where the next record of
/// its format cannot begin where it puts it. A file's shape breaks where another file's bytes begin, in the
/// cluster where it broke or one of the next few, and only those are tried.
constexpr std::uint64_t breaksTried = 16;
constexpr std::uint64_t breaksTriedOfShape = 8;
constexpr std::uint64_t freeClustersTried = 4096;
constexpr unsigned mostReadingsGoingOn = 16384;
/// Where the format tells where the next record begins, as a PNG's chunk does, a reading that puts it where
/// other bytes lie is dropped at a glance at a few bytes: then so many clusters of the failing record are
/// tried, up to its end, and so many such glances are taken besides the readings read further.
constexpr std::uint64_t breaksTriedAtAGlance = 64;
constexpr unsigned mostGlances = 262'144;
/// Of a file that its checksums check, so many clusters of the part where they fail are looked at for
/// another file's bytes, behind which it is broken first.
constexpr std::uint64_t breaksScannedForOthers = 4096;
/// Nor do those read more than twice the file, and so many bytes besides: most fail within their first
/// cluster, but where the part that fails is long, each is read to its end.
constexpr std::uint64_t readsGoingOnOfIt = 2;
constexpr std::uint64_t bytesGoingOnBesides = 32 * MiB;
/// A file whose checks cannot go on from a part that held is read from its first byte for each of those
/// readings, and so only where it is no larger than this.
constexpr std::uint64_t largestCheckedAnewGoingOn = 1 * MiB;
/// The last bytes of a document of markup or a header that are read to see whether it ends as one does: its
/// closing tag or `#endif`, and the spaces, line breaks and comments behind it.
constexpr std::uint64_t documentEndSize = 1 * KiB;

/// The first byte of a file that two readings of it read from different places.
std::uint64_t firstDifference(const Extents& one, const Extents& other)
{
    const std::span<const Extent> pieces = one.pieces();
    const std::span<const Extent> others = other.pieces();
    for (std::size_t index = 0; index < pieces.size() && index < others.size(); ++index) {
        const Extent& piece = pieces[index];
        const Extent& another = others[index];
        if (piece.kind != another.kind || piece.offsetInVolume != another.offsetInVolume)
            return piece.offsetInFile;
        if (piece.length != another.length)
            return piece.offsetInFile + std::min(piece.length, another.length);
    }
    return std::min(one.size(), other.size());
}

/// Whether two readings of a file read its bytes in front of `end` from the same places.
bool readsAlike(const Extents& one, const Extents& other, std::uint64_t end)
{
    return firstDifference(one, other) >= end;
}

/// What a glance at a few bytes of a reading, where it goes on from a part that held, says of it.
enum class Glance {
    mayGoOn,
    /// The record that begins there breaks at once.
    breaksAtOnce,
    /// The record behind that one cannot begin where the reading puts it, or a catalogue's tables rule out
    /// its bytes there.
    noRecordThere,
};

/// Checks readings of one file, as long as the bound of work allows.
class ReadingCheck {
public:
    /// What tells a reading that is the file's own from one that is not.
    enum class Oracle : std::uint8_t {
        /// Its checksums, which prove it.
        checksums,
        /// That it is text of a byte a character throughout, which proves nothing, but which no reading
        /// through another file's packed bytes, a picture or zeros is: such a reading "holds" as far as its
        /// text goes.
        byteText,
        /// The same of a document of markup, whose start names its root element: a reading holds only where
        /// it also ends with the tag that closes that, as whole pages and drawings do, which text that
        /// another text's clusters lent it does only by chance.
        document,
        /// The same of a C or C++ header whose start opens an include guard: a reading holds only where it
        /// also ends as that guard closes.
        header,
        /// That a translation catalogue's tables and strings hold together, which proves nothing either,
        /// unless they check each of its clusters closely enough.
        catalogue,
        /// That a JPEG's markers and coded data hold together up to the end of the picture, which proves
        /// nothing either.
        jpeg,
    };

    /// `clusterBytes` as the volume hands out its space, 0 where not known.
    ReadingCheck(std::uint64_t size, std::uint64_t clusterBytes, Progress& progress, DecoderShare share,
                 Oracle oracle)
        : size_(size)
        , clusterBytes_(clusterBytes)
        , progress_(progress)
        , share_(share)
        , oracle_(oracle)
        , bytesLeft_(cappedProduct(size, mostReadsOfIt) + bytesBesides)
        , goingOnBytesLeft_(cappedProduct(size, readsGoingOnOfIt) + bytesGoingOnBesides)
    {
    }

    /// None once the bound is spent, the user stopped, or a decoder wanted more memory than the share.
    std::optional<ChecksumReport> check(const Extents& extents)
    {
        if (isText())
            return checkText(extents);
        if (isLayout())
            return takeReadingFromStart() ? checkLayout(extents) : std::nullopt;
        std::optional<ChecksumVerifier> onward = heldChecksFor(extents);
        if (readingsLeft_ == 0 || extents.pieces().size() > piecesLeft_ || (!onward && fromStartLeft_ == 0))
            return std::nullopt;
        --readingsLeft_;
        if (!onward)
            --fromStartLeft_;
        return verify(extents, std::move(onward), firstChecksumRead);
    }

    /// The same for a reading that reads the part that held as the last one kept does, checked on from there
    /// alone, within a bound of its own: such readings are many, and most fail within their first cluster,
    /// which is all that is read of them at first. None where no part that held is kept.
    std::optional<ChecksumReport> checkGoingOn(const Extents& extents, std::size_t clusterBytes)
    {
        const bool isOfText = isText();
        std::optional<ChecksumVerifier> onward = heldChecksFor(extents);
        const bool isHeldPartRead = isOfText
                                        ? heldText_ && readsAlike(extents, heldReading_, heldText_->textEnd())
                                        : onward || isCheckedAnewGoingOn();
        if (!isHeldPartRead || extents.pieces().size() > piecesLeft_)
            return std::nullopt;
        // What a reading reads counts against the bytes that those going on may read.
        std::uint64_t uncounted = bytesLeft_;
        const auto count = [&] {
            goingOnBytesLeft_ -= std::min(goingOnBytesLeft_, uncounted - bytesLeft_);
            uncounted = bytesLeft_;
        };
        // Only the readings that the next record's place, or a catalogue's tables, drop count against a bound
        // of their own.
        bool isGlanced = false;
        std::optional<ChecksumReport> atOnce;
        if ((onward || heldTables_) && glancesLeft_ != 0) {
            --glancesLeft_;
            bool isCut = false;
            Glance glance = Glance::mayGoOn;
            if (onward) {
                piecesLeft_ -= extents.pieces().size();
                glance = glanceAt(reader(extents, isCut), *onward);
                isGlanced = true;
            } else if (!tablesHold(extents, isCut)) {
                glance = Glance::noRecordThere;
            }
            count();
            if (isCut)
                return std::nullopt;
            const ChecksumReport dropped{ChecksumVerdict::fails,
                                         onward ? onward->heldUpTo() : heldLayoutUpTo_};
            if (glance == Glance::noRecordThere)
                return dropped;
            if (glance == Glance::breaksAtOnce)
                atOnce = dropped;
        }
        if (goingOnLeft_ == 0)
            return std::nullopt;
        --goingOnLeft_;
        std::optional<ChecksumReport> report;
        if (atOnce) {
            report = atOnce;
        } else if (isOfText) {
            piecesLeft_ -= extents.pieces().size();
            report = watchText(extents, *heldText_, std::max<std::uint64_t>(clusterBytes, 1));
        } else if (isLayout()) {
            report = checkLayout(extents);
        } else {
            report = verify(extents, std::move(onward), clusterBytes, isGlanced);
        }
        count();
        return report;
    }

    /// Where the record that the format puts behind the one in which the checks failed begins, as `reading`
    /// puts the start of that one, where the format fixes it; none where it does not, or no part that held
    /// is kept.
    std::optional<std::uint64_t> nextRecordIn(const Extents& reading)
    {
        std::optional<ChecksumVerifier> onward = heldChecksFor(reading);
        if (!onward)
            return std::nullopt;
        bool isCut = false;
        return nextRecordAt(reader(reading, isCut), *onward);
    }

    /// The bytes of a stretch of the volume, within the bound; none where it is spent or the user stopped.
    std::optional<Bytes> readOf(const Extents& stretch)
    {
        bool isCut = false;
        Bytes bytes(static_cast<std::size_t>(stretch.size()));
        std::ignore = reader(stretch, isCut)(0, bytes);
        return isCut ? std::nullopt : std::optional(std::move(bytes));
    }

    /// Whether the checks of a part that held are kept to check readings on from, and the bound leaves room
    /// for more of them.
    bool canGoOn() const
    {
        return (held_ || heldText_ || isCheckedAnewGoingOn()) && goingOnLeft_ != 0 &&
               goingOnBytesLeft_ != 0 && bytesLeft_ != 0 && piecesLeft_ != 0 && !isShortOfMemory_ &&
               !progress_.stopRequested();
    }

    /// Keeps the checks of a reading as they stand where they held, where its format allows, for the readings
    /// that read as it does up to there.
    void keepHeldPart(Extents extents, std::uint64_t heldUpTo)
    {
        held_.reset();
        heldText_.reset();
        heldTables_.reset();
        if (isText()) {
            // Text breaks at a block, inside a cluster whose start another text's bytes may already have
            // taken: the readings that go on from the part that held differ from that cluster on, and share
            // only the text in front of it.
            if (const std::uint64_t shared = wrongFrom(heldUpTo, clusterBytes_); shared != 0)
                keepHeldText(std::move(extents), shared);
            return;
        }
        if (heldUpTo != 0 && oracle_ == Oracle::catalogue) {
            keepHeldTables(std::move(extents), heldUpTo);
            return;
        }
        if (heldUpTo == 0 || oracle_ != Oracle::checksums)
            return;
        ChecksumVerifier verifier(share_);
        const bool isRead = readUpTo(extents, 0, heldUpTo, [&](std::uint64_t /*offset*/, ByteView bytes) {
            verifier.feed(bytes);
            return true;
        });
        // The same bytes held before; anything else, and they are checked again from the start.
        if (!isRead || verifier.hasFailed() || verifier.heldUpTo() != heldUpTo || !verifier.copy())
            return;
        held_ = std::move(verifier);
        heldReading_ = std::move(extents);
    }

    bool isSpent() const
    {
        return readingsLeft_ == 0 || bytesLeft_ == 0 || piecesLeft_ == 0 || (!held_ && fromStartLeft_ == 0) ||
               isShortOfMemory_ || progress_.stopRequested();
    }

    bool isShortOfMemory() const { return isShortOfMemory_; }
    std::uint64_t clusterBytes() const { return clusterBytes_; }
    std::uint64_t size() const { return size_; }

    /// Whether the file's start tells how a reading of it ends, as of a document or a header.
    bool isEndedByItsStart() const { return oracle_ == Oracle::document || oracle_ == Oracle::header; }
    /// Of a document or a header, the first reading checked whose text held throughout, whether or not it
    /// ended as such a file does.
    const std::optional<Extents>& firstOfTextThroughout() const { return firstOfTextThroughout_; }

    /// Whether this reading, checked already, is of a catalogue whose tables proved it.
    bool isProven(const Extents& extents) const
    {
        return proven_ && std::ranges::equal(proven_->pieces(), extents.pieces());
    }

    /// Whether what held is only of the file's shape, which another file's bytes may have too: where a
    /// reading of text breaks, the cluster in which it does may begin with another file's text.
    bool isShapeOnly() const { return oracle_ != Oracle::checksums; }
    bool isText() const { return oracle_ == Oracle::byteText || isEndedByItsStart(); }
    bool isPicture() const { return oracle_ == Oracle::jpeg; }
    /// Where the file may have gone wrong, at `offset` or in front of it: where only its shape held, at the
    /// start of the cluster that holds that byte.
    std::uint64_t wrongFrom(std::uint64_t offset, std::uint64_t clusterBytes) const
    {
        return isShapeOnly() && clusterBytes != 0 ? offset - (offset % clusterBytes) : offset;
    }

private:
    /// Bytes read at a time by `readUpTo`.
    static constexpr std::size_t readSize = 1 * MiB;

    /// Keeps the watch of a reading of text as it stood where its text held, at the start of a block.
    void keepHeldText(Extents extents, std::uint64_t heldUpTo)
    {
        ByteTextWatch watch;
        const bool isRead = readUpTo(extents, 0, heldUpTo, [&](std::uint64_t offset, ByteView bytes) {
            watch.feed(offset, bytes);
            return true;
        });
        if (!isRead || watch.hasForeignBlock() || watch.textEnd() != heldUpTo)
            return;
        heldText_ = watch;
        heldReading_ = std::move(extents);
    }

    /// Keeps a catalogue's tables as a reading of it holds them, as far as the part that held holds them.
    void keepHeldTables(Extents extents, std::uint64_t heldUpTo)
    {
        bool isCut = false;
        const ReadFileAt read = reader(extents, isCut);
        Bytes header(std::min<std::size_t>(static_cast<std::size_t>(size_), typeHeadSize));
        std::ignore = read(0, header);
        const std::optional<std::uint64_t> tablesSize = catalogueTablesSize(header);
        if (isCut || !tablesSize)
            return;
        Bytes tables(static_cast<std::size_t>(std::min(*tablesSize, heldUpTo)));
        std::ignore = read(0, tables);
        if (isCut)
            return;
        heldTables_ = std::move(tables);
        heldLayoutUpTo_ = heldUpTo;
        heldReading_ = std::move(extents);
    }

    /// Whether a catalogue's tables, as the part that held holds them, allow the cluster of a reading at
    /// which it first reads from elsewhere than that part's reading does.
    bool tablesHold(const Extents& extents, bool& isCut)
    {
        const std::uint64_t unit = std::max<std::uint64_t>(clusterBytes_, 1);
        const std::uint64_t at = firstDifference(extents, heldReading_) / unit * unit;
        if (!heldTables_ || at >= size_)
            return true;
        Bytes bytes(static_cast<std::size_t>(std::min(unit, size_ - at)));
        std::ignore = reader(extents, isCut)(at, bytes);
        return mayLieInCatalogue(*heldTables_, size_, at, bytes);
    }

    bool isLayout() const { return oracle_ == Oracle::catalogue || oracle_ == Oracle::jpeg; }

    /// Whether readings that go on behind a gap are checked from the file's first byte, each of them: those
    /// of a small file whose checks cannot go on from a part that held, as gzip's and xz's cannot, and of a
    /// small catalogue or picture, which are read whole. Another picture's coded data, behind a gap, holds
    /// together as well as its own: only a reading that ends the picture at the file's last byte holds.
    bool isCheckedAnewGoingOn() const
    {
        const bool isCheckedWhole = (oracle_ == Oracle::checksums && !held_) || isLayout();
        return isCheckedWhole && size_ <= largestCheckedAnewGoingOn;
    }

    /// Of a reading that reads the part that held of an earlier one as that one does, the checks as they
    /// stood there, to check it on from; none for any other.
    std::optional<ChecksumVerifier> heldChecksFor(const Extents& extents) const
    {
        if (!held_ || !readsAlike(extents, heldReading_, held_->bytesFed()))
            return std::nullopt;
        return held_->copy();
    }

    /// Checks a reading on from where `onward` stands, reading `firstRead` bytes at first, or from its start
    /// where there is none; none where the bound cut it, or a decoder wanted more memory than the share.
    std::optional<ChecksumReport> verify(const Extents& extents, std::optional<ChecksumVerifier> onward,
                                         std::size_t firstRead, bool isGlanced = false)
    {
        if (!isGlanced)
            piecesLeft_ -= extents.pieces().size();
        bool isCut = false;
        const ReadFileAt read = reader(extents, isCut);
        if (onward && !isGlanced && glanceAt(read, *onward) != Glance::mayGoOn)
            return isCut ? std::nullopt
                         : std::optional(ChecksumReport{ChecksumVerdict::fails, onward->heldUpTo()});
        const ChecksumReport report = onward ? verifyChecksums(std::move(*onward), size_, read, firstRead)
                                             : verifyChecksums(size_, read, share_);
        isShortOfMemory_ = isShortOfMemory_ || report.isShortOfMemory;
        return isCut || report.isShortOfMemory ? std::nullopt : std::optional(report);
    }

    /// What the first bytes of the record that begins where `onward` stands say of a reading, and whether the
    /// record that the format puts behind it, as a PNG's next chunk behind the one in which its checks
    /// failed, may begin where the reading puts it.
    Glance glanceAt(const ReadFileAt& read, const ChecksumVerifier& onward) const
    {
        std::optional<ChecksumVerifier> glance = onward.copy();
        const std::uint64_t at = onward.bytesFed();
        if (!glance || at >= size_)
            return Glance::mayGoOn;
        const std::optional<std::uint64_t> next = nextRecordAt(read, *glance);
        if (glance->hasFailed())
            return Glance::breaksAtOnce;
        if (!next || *next + ChecksumVerifier::nextRecordStartSize > size_)
            return Glance::mayGoOn;
        Bytes record(ChecksumVerifier::nextRecordStartSize);
        return read(*next, record) != record.size() || glance->mayBeginNextRecord(record, size_ - *next)
                   ? Glance::mayGoOn
                   : Glance::noRecordThere;
    }

    /// Feeds `glance`, which stands where a record begins, the bytes that begin it as `read` reads them, and
    /// returns where the record behind it begins, where the format fixes that.
    std::optional<std::uint64_t> nextRecordAt(const ReadFileAt& read, ChecksumVerifier& glance) const
    {
        const std::uint64_t at = glance.bytesFed();
        if (at >= size_)
            return std::nullopt;
        // The record that it stands at begins as the next one does, and tells where that one begins.
        Bytes bytes(static_cast<std::size_t>(
            std::min<std::uint64_t>(ChecksumVerifier::nextRecordStartSize, size_ - at)));
        glance.feed(ByteView(bytes).sub(0, read(at, bytes)));
        return glance.nextRecordAt();
    }

    /// Counts a reading that is read from the file's first byte; false once the bound is spent.
    bool takeReadingFromStart()
    {
        if (readingsLeft_ == 0 || fromStartLeft_ == 0)
            return false;
        --readingsLeft_;
        --fromStartLeft_;
        return true;
    }

    /// A catalogue's tables point anywhere in it, and a picture's end tells as much as its start, so each
    /// is read whole; `largestShaped` bounds it.
    std::optional<ChecksumReport> checkLayout(const Extents& extents)
    {
        bool isCut = false;
        Bytes bytes(static_cast<std::size_t>(size_));
        std::ignore = reader(extents, isCut)(0, bytes);
        if (isCut)
            return std::nullopt;
        const CatalogueCheck catalogue =
            oracle_ == Oracle::catalogue ? checkCatalogue(bytes, clusterBytes_) : CatalogueCheck{};
        const std::optional<LayoutHeld> layout =
            oracle_ == Oracle::jpeg ? jpegLayoutOf(bytes) : catalogue.layout;
        if (!layout)
            return ChecksumReport{ChecksumVerdict::fails, 0};
        if (catalogue.provesItself)
            proven_ = extents;
        // Another file's bytes pass for a picture's coded data for a while before one breaks it, or up to the
        // file's end, where the picture then does not end: it went wrong as far in front of where it stopped
        // holding as that, in one of the clusters there.
        if (isPicture() && !layout->isWhole && clusterBytes_ != 0) {
            const std::uint64_t reach = breaksTriedOfShape * clusterBytes_;
            const std::uint64_t stopped = layout->heldUpTo;
            const std::uint64_t held = stopped > reach ? stopped - reach : std::min(stopped, clusterBytes_);
            return ChecksumReport{ChecksumVerdict::fails, held, false, stopped};
        }
        return ChecksumReport{layout->isWhole ? ChecksumVerdict::holds : ChecksumVerdict::fails,
                              layout->heldUpTo};
    }

    std::optional<ChecksumReport> checkText(const Extents& extents)
    {
        if (!takeReadingFromStart())
            return std::nullopt;
        return watchText(extents, {});
    }

    /// Watches a reading of text on from where `watch` stands, as far as its text goes, reading `firstRead`
    /// bytes of it at first; none where the bound cut it or the user stopped.
    std::optional<ChecksumReport> watchText(const Extents& extents, ByteTextWatch watch,
                                            std::uint64_t firstRead = UINT64_MAX)
    {
        const auto take = [&](std::uint64_t offset, ByteView bytes) {
            watch.feed(offset, bytes);
            return !watch.hasForeignBlock();
        };
        const std::uint64_t begin = std::min(watch.textEnd(), size_);
        const std::uint64_t firstEnd = begin + std::min(firstRead, size_ - begin);
        const bool isRead = readUpTo(extents, begin, firstEnd, take) &&
                            (watch.hasForeignBlock() || readUpTo(extents, firstEnd, size_, take));
        if (!isRead)
            return std::nullopt;
        if (!watch.hasForeignBlock())
            watch.finish(size_);
        if (watch.hasForeignBlock())
            return ChecksumReport{ChecksumVerdict::fails, watch.textEnd()};
        if (!isEndedByItsStart())
            return ChecksumReport{ChecksumVerdict::holds, size_};
        if (!firstOfTextThroughout_)
            firstOfTextThroughout_ = extents;
        const std::optional<bool> isWhole = endsAsItsDocument(extents);
        if (!isWhole)
            return std::nullopt;
        // Its text holds up to the cluster in which it ends, which is where another text's would end it.
        const std::uint64_t lastCluster =
            clusterBytes_ == 0 ? 0 : (size_ - 1) / clusterBytes_ * clusterBytes_;
        return *isWhole ? ChecksumReport{ChecksumVerdict::holds, size_}
                        : ChecksumReport{ChecksumVerdict::fails, lastCluster, false, size_};
    }

    /// Whether a reading of a document of markup ends with the tag that closes its root, or of a header with
    /// the `#endif` that closes its include guard; none where the bound cut it.
    std::optional<bool> endsAsItsDocument(const Extents& extents)
    {
        bool isCut = false;
        const ReadFileAt read = reader(extents, isCut);
        Bytes tail(static_cast<std::size_t>(std::min<std::uint64_t>(size_, documentEndSize)));
        std::ignore = read(size_ - tail.size(), tail);
        if (oracle_ == Oracle::header) {
            if (isCut || !endsAsGuardedHeader(tail))
                return isCut ? std::nullopt : std::optional(false);
            Bytes text(static_cast<std::size_t>(size_));
            std::ignore = read(0, text);
            return isCut ? std::nullopt : std::optional(closesItsGuardAtItsEnd(text));
        }
        // Text of a byte a character that ends in no tag, as most readings that another text lent their end
        // do, ends no document; only the others are weighed against its start.
        const std::string_view end = ByteView(tail).chars();
        if (isCut || !end.substr(0, end.find_last_not_of(" \t\r\n\f") + 1).ends_with('>'))
            return isCut ? std::nullopt : std::optional(false);
        Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(size_, typeHeadSize)));
        std::ignore = read(0, head);
        if (isCut)
            return std::nullopt;
        return isWholeMarkup(head, tail, size_);
    }

    /// Reads a reading from `begin` up to `end`, a stretch at a time, and hands each to `take(offset,
    /// bytes)` for as long as that asks for more; false where the bound cut it or the user stopped.
    template <class Take>
    bool readUpTo(const Extents& extents, std::uint64_t begin, std::uint64_t end, Take take)
    {
        bool isCut = false;
        const ReadFileAt read = reader(extents, isCut);
        Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(end - std::min(begin, end), readSize)));
        for (std::uint64_t offset = begin; offset < end;) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, buffer.size()));
            const ByteView bytes = ByteView(buffer).sub(0, read(offset, MutableBytes(buffer).first(wanted)));
            if (isCut)
                return false;
            if (!take(offset, bytes))
                break;
            offset += wanted;
        }
        return true;
    }

    /// Reads a reading within the bound, and marks it cut where the bound is spent or the user stopped.
    ReadFileAt reader(const Extents& extents, bool& isCut)
    {
        return [this, &extents, &isCut](std::uint64_t offset, MutableBytes buffer) -> std::size_t {
            if (progress_.stopRequested() || buffer.size() > bytesLeft_) {
                isCut = true;
                return 0;
            }
            bytesLeft_ -= buffer.size();
            // Bytes that the image lacks read as zeros here, as when the file is saved.
            std::ignore = extents.readAt(offset, buffer);
            return buffer.size();
        };
    }

    std::uint64_t size_;
    std::uint64_t clusterBytes_;
    Progress& progress_;
    DecoderShare share_;
    Oracle oracle_;
    std::uint64_t bytesLeft_;
    std::uint64_t goingOnBytesLeft_;
    unsigned readingsLeft_ = mostReadings;
    unsigned fromStartLeft_ = mostReadingsFromStart;
    unsigned goingOnLeft_ = mostReadingsGoingOn;
    unsigned glancesLeft_ = mostGlances;
    std::size_t piecesLeft_ = mostPiecesInAll;
    bool isShortOfMemory_ = false;
    std::optional<ChecksumVerifier> held_;
    /// The same for a reading of text: the watch as it stood where its text held.
    std::optional<ByteTextWatch> heldText_;
    /// The same for a catalogue: its tables, and how far the reading held.
    std::optional<Bytes> heldTables_;
    std::uint64_t heldLayoutUpTo_ = 0;
    Extents heldReading_;
    /// The last reading of a catalogue that its tables proved.
    std::optional<Extents> proven_;
    std::optional<Extents> firstOfTextThroughout_;
};

/// A path, and how much of the file lies in front of each of its stretches.
class PathOffsets {
public:
    explicit PathOffsets(std::span<const Span> path)
        : path_(path)
    {
        std::uint64_t offset = 0;
        for (const Span& span : path) {
            inFront_.push_back(offset);
            offset += span.end - span.begin;
        }
    }

    /// How much of the file the path holds in front of a place on the volume.
    std::uint64_t at(std::uint64_t place) const
    {
        const auto behind =
            std::ranges::partition_point(path_, [&](const Span& span) { return span.begin < place; });
        if (behind == path_.begin())
            return 0;
        const auto last = static_cast<std::size_t>(behind - path_.begin()) - 1;
        return inFront_[last] + std::min(path_[last].end, place) - path_[last].begin;
    }

private:
    std::span<const Span> path_;
    std::vector<std::uint64_t> inFront_;
};

bool overlap(const Span& one, const Span& other)
{
    return one.begin < other.end && other.begin < one.end;
}

/// The stretches, in order, with those that overlap or touch made one.
std::vector<Span> merged(std::vector<Span> spans)
{
    std::ranges::sort(spans, {}, &Span::begin);
    std::vector<Span> out;
    for (const Span& span : spans) {
        if (!out.empty() && span.begin <= out.back().end)
            out.back().end = std::max(out.back().end, span.end);
        else
            out.push_back(span);
    }
    return out;
}

/// Where a reading of a file may turn, and which way each turn goes: around or through each deleted file in
/// its way, and around or through stretches of free space at the ends of the free runs that it takes, where a
/// file whose entry is lost since may have stood while it was written.
class Turns {
public:
    /// Going around each deleted file in the way, or through each, and through the newer ones.
    Turns(const GuessedPlace& place, std::span<const Span> inTheWay, std::span<const Span> newerToo,
          bool isGoingAround)
        : place_(&place)
        , clusterBytes_(place.clusterBytes)
    {
        for (const Span& span : inTheWay)
            turns_.push_back({span, isGoingAround, false});
        for (const Span& span : newerToo)
            add(span, false);
    }

    std::vector<Span> path() const
    {
        std::vector<Span> around;
        for (const Turn& turn : turns_) {
            if (turn.isGoneAround)
                around.push_back(turn.span);
        }
        return place_->check.pathAround(place_->begin, place_->length, merged(std::move(around)));
    }

    /// The turns, nearest first, that a path reaches at or behind the part of the file whose checks held, as
    /// many as are tried; the stretches of free space it may skip are added to them first: at the ends of the
    /// free runs, and a few clusters into the one in which the checks failed, where they tell which, or as
    /// far as `brokeAt`, where a decoder broke, nearest in front of that first; 0 where none did.
    std::vector<std::size_t> nearestAhead(std::uint64_t heldUpTo, bool isFailingRunKnown,
                                          std::uint64_t brokeAt)
    {
        const std::vector<Span> along = path();
        if (along.empty())
            return {};
        addFreeEnds(along, heldUpTo, isFailingRunKnown, brokeAt);
        const PathOffsets offsets(along);
        std::vector<std::size_t> whole;
        std::vector<std::size_t> within;
        for (std::size_t index = 0; index < turns_.size(); ++index) {
            const Span& span = turns_[index].span;
            if (span.begin < along.back().end && offsets.at(span.begin) >= heldUpTo)
                (turns_[index].isWithinRun ? within : whole).push_back(index);
        }
        const auto nearest = [&](std::vector<std::size_t>& indices, std::size_t count, bool isShortestFirst) {
            std::ranges::sort(indices, {}, [&](std::size_t index) {
                const Span& span = turns_[index].span;
                const std::uint64_t at = offsets.at(span.begin);
                const std::uint64_t inFrontOfBreak = at <= brokeAt ? brokeAt - at : UINT64_MAX;
                return std::tuple(isShortestFirst ? span.end - span.begin : 0, inFrontOfBreak, span.begin,
                                  index);
            });
            indices.resize(std::min(indices.size(), count));
        };
        nearest(whole, nearestTried, false);
        // Where nothing tells which stretch the file went wrong in, a file whose entry is lost is likeliest
        // to have stood in its way in a cluster or two, at the end of any of them.
        nearest(within, nearestWithinTried, !isFailingRunKnown);
        // The turns at whole stretches are the likelier, and come first.
        whole.insert(whole.end(), within.begin(), within.end());
        return whole;
    }

    /// Where in the file the path `along` turns, and where it reaches each of the turns at whole stretches,
    /// whichever way it goes at them: where a writer met a file in its way, or a free run between those that
    /// the volume shows, in which one may have stood. In order, each once, but for the file's start.
    std::vector<std::uint64_t> offsetsOfTurns(std::span<const Span> along) const
    {
        if (along.empty())
            return {};
        const PathOffsets offsets(along);
        std::vector<std::uint64_t> turned;
        for (std::size_t index = 1; index < along.size(); ++index)
            turned.push_back(offsets.at(along[index].begin));
        for (const Turn& turn : turns_) {
            if (!turn.isWithinRun && turn.span.begin < along.back().end && offsets.at(turn.span.begin) != 0)
                turned.push_back(offsets.at(turn.span.begin));
        }
        std::ranges::sort(turned);
        turned.erase(std::ranges::unique(turned).begin(), turned.end());
        return turned;
    }

    /// Goes around one more stretch, where no turn is at it yet; false where one is.
    bool tryAround(const Span& span)
    {
        if (hasTurnAt(span))
            return false;
        turns_.push_back({span, true, false});
        return true;
    }
    /// Forgets the stretch that `tryAround` went around last.
    void dropLast() { turns_.pop_back(); }

    /// The turn at this very stretch, if any.
    std::optional<std::size_t> turnAt(const Span& span) const
    {
        const auto found = std::ranges::find_if(turns_, [&](const Turn& turn) {
            return turn.span.begin == span.begin && turn.span.end == span.end;
        });
        return found == turns_.end() ? std::nullopt
                                     : std::optional(static_cast<std::size_t>(found - turns_.begin()));
    }
    bool isGoneAround(std::size_t index) const { return turns_[index].isGoneAround; }

    /// Turns each of these the other way; false, and nothing turned, where two of them overlap.
    bool turn(std::span<const std::size_t> chosen)
    {
        for (std::size_t one = 0; one < chosen.size(); ++one) {
            for (std::size_t other = one + 1; other < chosen.size(); ++other) {
                if (overlap(turns_[chosen[one]].span, turns_[chosen[other]].span))
                    return false;
            }
        }
        for (const std::size_t index : chosen)
            turns_[index].isGoneAround = !turns_[index].isGoneAround;
        return true;
    }

private:
    struct Turn {
        Span span;
        bool isGoneAround;
        /// A part of a free run, not the whole of it.
        bool isWithinRun;
    };

    /// The first and last clusters of the nearest free runs of the path that end behind the held part, but
    /// for the file's own start and end; each once.
    void addFreeEnds(std::span<const Span> along, std::uint64_t heldUpTo, bool isFailingRunKnown,
                     std::uint64_t brokeAt)
    {
        if (clusterBytes_ == 0)
            return;
        std::uint64_t offset = 0;
        std::size_t runsSeen = 0;
        for (std::size_t index = 0; index < along.size() && runsSeen < nearestTried; ++index) {
            const Span& run = along[index];
            const std::uint64_t length = run.end - run.begin;
            const std::uint64_t runOffset = std::exchange(offset, offset + length);
            if (offset <= heldUpTo)
                continue;
            ++runsSeen;
            if (runOffset <= heldUpTo && isFailingRunKnown)
                addWithinFailingRun(run, heldUpTo - runOffset, brokeAt > runOffset ? brokeAt - runOffset : 0);
            const bool isLast = index + 1 == along.size();
            // A free run between what the volume shows may have been a file's whose entry is lost.
            if (runOffset >= heldUpTo && runOffset != 0 && !isLast)
                add(run, false);
            for (std::uint64_t skipped = clusterBytes_;
                 skipped <= mostClustersSkipped * clusterBytes_ && skipped <= length;
                 skipped += clusterBytes_) {
                // The file's first cluster is its own.
                if (runOffset >= heldUpTo && runOffset != 0)
                    add({run.begin, run.begin + skipped}, true);
                if (!isLast && skipped < length && offset - skipped >= heldUpTo)
                    add({run.end - skipped, run.end}, true);
            }
        }
    }

    /// The stretches of a cluster or a few that begin at the first clusters of a free run behind the part of
    /// it whose checks held, `held` bytes in, and at those up to where a decoder broke, `brokeAt` bytes in.
    void addWithinFailingRun(const Span& run, std::uint64_t held, std::uint64_t brokeAt)
    {
        // The file's first cluster is its own.
        const std::uint64_t first =
            std::max(run.begin + ((held + clusterBytes_ - 1) / clusterBytes_ * clusterBytes_),
                     place_->begin + clusterBytes_);
        const std::uint64_t last =
            std::max(first + (mostClustersInto * clusterBytes_), run.begin + brokeAt + 1);
        for (std::uint64_t at = first; at < run.end && at < last; at += clusterBytes_) {
            for (std::uint64_t skipped = clusterBytes_;
                 skipped <= mostClustersSkipped * clusterBytes_ && at + skipped <= run.end;
                 skipped += clusterBytes_)
                add({at, at + skipped}, true);
        }
    }

    bool hasTurnAt(const Span& span) const { return turnAt(span).has_value(); }

    void add(const Span& span, bool isWithinRun)
    {
        if (!hasTurnAt(span))
            turns_.push_back({span, false, isWithinRun});
    }

    const GuessedPlace* place_;
    std::uint64_t clusterBytes_;
    std::vector<Turn> turns_;
};

/// The nearest turns to change at once, `fewest` to `most` of them, by the bits of each number, fewest
/// changes first and nearest first.
std::vector<unsigned> changesToTry(std::size_t count, int fewest, int most)
{
    std::vector<unsigned> changes;
    for (unsigned change = 1; change < (1U << count); ++change) {
        if (std::popcount(change) >= fewest && std::popcount(change) <= most)
            changes.push_back(change);
    }
    std::ranges::sort(changes, {}, [](unsigned change) { return std::pair(std::popcount(change), change); });
    return changes;
}

/// Where a path holds a file's byte at `offset`; none past its end.
std::optional<std::uint64_t> placeOf(std::span<const Span> path, std::uint64_t offset)
{
    for (const Span& span : path) {
        if (offset < span.end - span.begin)
            return span.begin + offset;
        offset -= span.end - span.begin;
    }
    return std::nullopt;
}

/// The stretches of `path` that a file's bytes in front of `offset` lie in.
std::vector<Span> pathUpTo(std::span<const Span> path, std::uint64_t offset)
{
    std::vector<Span> upTo;
    for (const Span& span : path) {
        if (offset == 0)
            break;
        const std::uint64_t length = std::min(offset, span.end - span.begin);
        upTo.push_back({span.begin, span.begin + length});
        offset -= length;
    }
    return upTo;
}

/// The first cluster of a file, behind the part that held up to `heldUpTo`, that may be another file's: the
/// file's first cluster is its own, and so is the one in which the part that held ends.
std::uint64_t firstBreakBehind(std::uint64_t heldUpTo, std::uint64_t cluster)
{
    return std::max(cluster, roundUp(heldUpTo, cluster));
}

/// The clusters of a file behind which it may break, in the part behind `heldUpTo` where its checks fail,
/// the first `count` of them, the first first: a check over a whole part fails only at its end. Other bytes
/// begin in front of `wrongBefore`, as where a decoder broke or where the next record begins, where it is
/// behind `heldUpTo`.
std::vector<std::uint64_t> breaksToTry(std::uint64_t heldUpTo, std::uint64_t wrongBefore,
                                       std::uint64_t cluster, std::uint64_t count)
{
    const std::uint64_t first = firstBreakBehind(heldUpTo, cluster);
    const std::uint64_t end =
        wrongBefore > heldUpTo ? std::min(wrongBefore, first + (count * cluster)) : first + (count * cluster);
    std::vector<std::uint64_t> breaks;
    for (std::uint64_t at = first; at < end; at += cluster)
        breaks.push_back(at);
    return breaks;
}

/// Of each cluster of a file behind which it may break, where the reading `along` holds it, and the free
/// clusters ahead where it may go on, nearest first.
std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>>
placesToGoOn(const GuessedPlace& place, std::span<const Span> along, std::span<const std::uint64_t> breaks)
{
    const std::uint64_t cluster = place.clusterBytes;
    std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> places;
    for (const std::uint64_t breakAt : breaks) {
        const std::optional<std::uint64_t> gapBegin = placeOf(along, breakAt);
        if (!gapBegin)
            continue;
        std::vector<std::uint64_t> ahead;
        for (const Span& free :
             place.check.pathAround(*gapBegin + cluster, freeClustersTried * cluster, {})) {
            for (std::uint64_t goesOn = free.begin; goesOn < free.end; goesOn += cluster)
                ahead.push_back(goesOn);
        }
        places.emplace_back(*gapBegin, std::move(ahead));
    }
    return places;
}

/// Where a reading may go on where a web page or an XML document begins at `begin`, a cluster of the volume:
/// behind the cluster in which that document closes its root, as its writer went around all of it, within so
/// many bytes of free clusters. None where no document begins there, or none ends within them.
std::optional<std::uint64_t> behindTheDocumentAt(const GuessedPlace& place, std::uint64_t begin,
                                                 ReadingCheck& checks)
{
    constexpr std::uint64_t mostOfADocument = 4 * MiB;
    const std::uint64_t cluster = place.clusterBytes;
    if (cluster == 0)
        return std::nullopt;
    const std::optional<Bytes> head = checks.readOf(
        place.extentsAlong(std::array{Span{begin, begin + std::min<std::uint64_t>(cluster, typeHeadSize)}}));
    if (!head || !beginsAsMarkup(*head, UINT64_MAX))
        return std::nullopt;
    bool isEnded = false;
    for (const Span& free : place.check.pathAround(begin, mostOfADocument, {})) {
        for (std::uint64_t at = free.begin; at < free.end; at += cluster) {
            if (isEnded)
                return at;
            const std::optional<Bytes> bytes =
                checks.readOf(place.extentsAlong(std::array{Span{at, at + cluster}}));
            if (!bytes)
                return std::nullopt;
            isEnded = closesTheRootOf(*head, *bytes);
        }
    }
    return std::nullopt;
}

/// Whether a reading's checks, as a report or a choice gives them, tell nothing of where it went wrong: as in
/// a stream that is checked only at its end, no part of it held, and no decoder broke.
template <class Checked>
bool isBlind(const Checked& reading)
{
    return reading.heldUpTo == 0 && reading.failedAt == 0;
}

/// Whether a reading's checks, as a report or a choice gives them, hold, or get further than the best one's:
/// hold further, or, where both hold as far, as in a stream that is checked only at its end, break further
/// on. Where the best one's decoder broke, another file's bytes behind the same wrong turn break it a little
/// further on or a little sooner as chance has it: only one that gets past the cluster in which it broke,
/// in clusters of `clusterBytes`, has gone further along the file.
template <class Checked, class Best>
bool getsFurther(const Checked& reading, const Best& best, std::uint64_t clusterBytes)
{
    if (reading.verdict == ChecksumVerdict::holds || reading.heldUpTo > best.heldUpTo)
        return true;
    if (reading.heldUpTo != best.heldUpTo)
        return false;
    if (best.failedAt <= best.heldUpTo || clusterBytes == 0)
        return reading.failedAt > best.failedAt;
    return reading.failedAt >= best.failedAt - (best.failedAt % clusterBytes) + clusterBytes;
}

ChosenReading chosenFrom(Extents extents, const ChecksumReport& report)
{
    return {std::move(extents), report.verdict, report.heldUpTo, report.failedAt};
}

/// Where the turns that may have been wrong begin: behind the part that held, or, where a decoder broke
/// further on, a little in front of where it did, soon behind the first bytes that were not the file's.
std::uint64_t wrongTurnsFrom(const ChosenReading& best)
{
    constexpr std::uint64_t brokenBehind = 16 * KiB;
    return best.failedAt > best.heldUpTo + brokenBehind ? best.failedAt - brokenBehind : best.heldUpTo;
}

/// Takes a reading that holds, or gets further than the best so far, and keeps the part of it that held.
bool isFurther(Extents extents, const std::optional<ChecksumReport>& report, ReadingCheck& checks,
               ChosenReading& best)
{
    if (!report || !getsFurther(*report, best, checks.clusterBytes()))
        return false;
    best = chosenFrom(std::move(extents), *report);
    if (best.verdict != ChecksumVerdict::holds)
        checks.keepHeldPart(best.extents, best.heldUpTo);
    return true;
}

/// Of the breaks of a reading, those at which it reads the start of a file of a type whose start is fixed,
/// then the others, each in their order.
std::vector<std::uint64_t> whereFilesBeganFirst(const Extents& reading, std::span<const std::uint64_t> breaks)
{
    std::vector<std::uint64_t> atAFile;
    std::vector<std::uint64_t> elsewhere;
    for (const std::uint64_t at : breaks) {
        Bytes head(static_cast<std::size_t>(
            std::min<std::uint64_t>(typeHeadSize, reading.size() - std::min(at, reading.size()))));
        (reading.readAt(at, head) && beginsAsAFile(head) ? atAFile : elsewhere).push_back(at);
    }
    atAFile.insert(atAFile.end(), elsewhere.begin(), elsewhere.end());
    return atAFile;
}

/// A cluster's first bytes that are glanced at for another file's: a sector holds the fixed start of every
/// type but a PDF, whose mark may lie further in, and shows text.
constexpr std::uint64_t glancedForOthers = 512;

/// Whether a cluster's first bytes, `glancedForOthers` of them, are such as a file whose checksums cover it,
/// a compressed stream or a picture, holds nowhere but at its start: the start of a file of a type whose
/// start is fixed, or text.
bool showsOtherBytes(ByteView head)
{
    return beginsAsAFile(head) || isTellingText(head.sub(0, leastTellingText));
}

/// Of the clusters of a reading from `from` up to `end`, in clusters of `cluster` bytes, those whose first
/// bytes show another file's.
std::vector<std::uint64_t> whereOtherBytesShow(const Extents& reading, std::uint64_t from, std::uint64_t end,
                                               std::uint64_t cluster)
{
    std::vector<std::uint64_t> found;
    end = std::min(end, reading.size());
    Bytes head;
    for (std::uint64_t at = firstBreakBehind(from, cluster), scanned = 0;
         at < end && scanned < breaksScannedForOthers; at += cluster, ++scanned) {
        head.resize(static_cast<std::size_t>(std::min(glancedForOthers, reading.size() - at)));
        if (reading.readAt(at, head) && showsOtherBytes(head))
            found.push_back(at);
    }
    return found;
}

/// The breaks in `first`, then the others, each in their order.
void breakFirstAt(std::vector<std::uint64_t>& breaks, std::span<const std::uint64_t> first)
{
    std::erase_if(breaks, [&](std::uint64_t at) { return std::ranges::find(first, at) != first.end(); });
    breaks.insert(breaks.begin(), first.begin(), first.end());
}

/// Where no turn gets a file's checks further, the file may go on behind a gap that a file whose entry is
/// lost since left in its way, however long: behind one of the clusters of the part where its checks
/// break, at a free cluster ahead. Its checks, which go on from the part that held, tell where, as they
/// hold further; the nearest such place first, behind each break in turn, as a short gap is the likeliest.
/// False where none does.
bool goOnBehindAGap(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best)
{
    const std::uint64_t cluster = place.clusterBytes;
    if (cluster == 0)
        return false;
    // The reading as the turns stand, whose checks held as far as the best one's.
    const std::vector<Span> along = turns.path();
    const Extents reading = place.extentsAlong(along);
    const std::uint64_t heldUpTo = checks.wrongFrom(best.heldUpTo, cluster);
    std::uint64_t wrongBefore = best.failedAt;
    std::uint64_t count = checks.isShapeOnly() ? breaksTriedOfShape : breaksTried;
    // The start of the record in which the checks fail tells where the next one begins, where it lies in
    // front of the first cluster that may be another file's.
    if (const std::optional<std::uint64_t> next = checks.nextRecordIn(reading);
        next && heldUpTo + ChecksumVerifier::nextRecordStartSize <= firstBreakBehind(heldUpTo, cluster)) {
        wrongBefore = wrongBefore > heldUpTo ? std::min(wrongBefore, *next) : *next;
        count = breaksTriedAtAGlance;
    }
    std::vector<std::uint64_t> breaks = breaksToTry(heldUpTo, wrongBefore, cluster, count);
    // A picture's coded data holds together over zeros and tables as well, and every break as far ahead as
    // the gap is long ends it in the same cluster: its writer likeliest broke it where a file began.
    if (checks.isPicture())
        breaks = whereFilesBeganFirst(reading, breaks);
    // A stream whose checks say nothing of where it broke may break anywhere along it, and any stream
    // likeliest broke where another file's bytes show, which its own never look like.
    if (!checks.isShapeOnly())
        breakFirstAt(breaks, whereOtherBytesShow(reading, heldUpTo,
                                                 wrongBefore > heldUpTo ? wrongBefore : UINT64_MAX, cluster));
    // Checks that tell nothing before the file's end tell nothing of where it broke either: a writer broke it
    // where it met a file in its way, as the reading does where it turns, likelier than anywhere else.
    if (isBlind(best)) {
        std::vector<std::uint64_t> turned = turns.offsetsOfTurns(along);
        turned.resize(std::min<std::size_t>(turned.size(), breaksTried));
        breakFirstAt(breaks, turned);
    }
    const auto places = placesToGoOn(place, along, breaks);
    for (std::size_t nearest = 0; nearest < freeClustersTried; ++nearest) {
        for (const auto& [gapBegin, ahead] : places) {
            if (nearest >= ahead.size() || !turns.tryAround({gapBegin, ahead[nearest]}))
                continue;
            Extents extents = place.extentsAlong(turns.path());
            const std::optional<ChecksumReport> report = checks.checkGoingOn(extents, cluster);
            if (isFurther(std::move(extents), report, checks, best))
                return true;
            turns.dropLast();
            if (!report || !checks.canGoOn())
                return false;
        }
    }
    return false;
}

/// Where checks that cover a stream failed without telling where, as a member's CRC does at its end, the
/// stream may have gone around a file whose entry is lost and whose bytes show where the reading crosses
/// them: it goes on at the nearest free cluster behind such a cluster that shows none. Such a reading is
/// taken only where it holds, before any turn, as a turn that gets a decoder to break instead counts as
/// getting further. False where none holds.
bool goAroundOtherBytes(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best)
{
    constexpr std::size_t breaksWeighed = 4;
    const std::uint64_t cluster = place.clusterBytes;
    if (checks.isShapeOnly() || cluster == 0 || best.verdict != ChecksumVerdict::fails ||
        best.failedAt > best.heldUpTo || !checks.canGoOn())
        return false;
    const std::vector<Span> along = turns.path();
    std::vector<std::uint64_t> breaks =
        whereOtherBytesShow(place.extentsAlong(along), best.heldUpTo, UINT64_MAX, cluster);
    breaks.resize(std::min(breaks.size(), breaksWeighed));
    for (const auto& [gapBegin, ahead] : placesToGoOn(place, along, breaks)) {
        const auto goesOn = std::ranges::find_if(ahead, [&](std::uint64_t at) {
            const std::optional<Bytes> head = checks.readOf(
                place.extentsAlong(std::array{Span{at, at + std::min(glancedForOthers, cluster)}}));
            return head && !showsOtherBytes(*head);
        });
        if (goesOn == ahead.end() || !turns.tryAround({gapBegin, *goesOn}))
            continue;
        Extents extents = place.extentsAlong(turns.path());
        const std::optional<ChecksumReport> report = checks.checkGoingOn(extents, cluster);
        if (report && report->verdict == ChecksumVerdict::holds) {
            best = chosenFrom(std::move(extents), *report);
            return true;
        }
        turns.dropLast();
        if (!report || !checks.canGoOn())
            return false;
    }
    return false;
}

/// Turns the nearest turns ahead of the part that held the other way, `fewestAtOnce` to `mostAtOnce` of them
/// at once, fewest first, until a reading holds further; false where none does.
bool turnFurther(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best,
                 int fewestAtOnce = 1, int mostAtOnce = mostChangedAtOnce)
{
    const std::vector<std::size_t> ahead = turns.nearestAhead(
        checks.wrongFrom(wrongTurnsFrom(best), place.clusterBytes), !isBlind(best), best.failedAt);
    for (const unsigned change : changesToTry(ahead.size(), fewestAtOnce, mostAtOnce)) {
        std::vector<std::size_t> chosen;
        for (std::size_t bit = 0; bit < ahead.size(); ++bit) {
            if ((change >> bit & 1U) != 0)
                chosen.push_back(ahead[bit]);
        }
        if (!turns.turn(chosen))
            continue;
        Extents extents = place.extentsAlong(turns.path());
        const std::optional<ChecksumReport> report = checks.check(extents);
        if (isFurther(std::move(extents), report, checks, best))
            return true;
        std::ignore = turns.turn(chosen);
        if (checks.isSpent())
            return false;
    }
    return false;
}

/// A shape that breaks where a web page or an XML document begins, as no text, catalogue or picture of its
/// own does, or a few clusters in front of that, went around all of that document, whose entry may be lost:
/// the reading that goes on behind it, if that gets the checks further, is tried before any turn. False
/// where none does.
bool goAroundADocument(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best)
{
    const std::uint64_t cluster = place.clusterBytes;
    if (!checks.isShapeOnly() || cluster == 0 || best.verdict != ChecksumVerdict::fails)
        return false;
    const std::vector<Span> along = turns.path();
    const std::uint64_t breakAt = firstBreakBehind(checks.wrongFrom(best.heldUpTo, cluster), cluster);
    const std::optional<std::uint64_t> begin = placeOf(along, breakAt);
    if (!begin)
        return false;
    // The document may begin there, or behind a few clusters of another file in the way, which a turn that
    // skips them would land inside it.
    std::optional<std::uint64_t> behind;
    for (const Span& free : place.check.pathAround(*begin, (mostClustersSkipped + 1) * cluster, {})) {
        for (std::uint64_t at = free.begin; at < free.end && !behind; at += cluster)
            behind = behindTheDocumentAt(place, at, checks);
    }
    if (!behind || !turns.tryAround({*begin, *behind}))
        return false;
    Extents extents = place.extentsAlong(turns.path());
    const std::optional<ChecksumReport> report = checks.check(extents);
    if (isFurther(std::move(extents), report, checks, best))
        return true;
    turns.dropLast();
    return false;
}

/// Whether the cluster that a reading reads at `offset`, in clusters of `cluster` bytes, begins as a text.
bool beginsAsATextAt(const Extents& reading, std::uint64_t offset, std::uint64_t cluster)
{
    Bytes head(static_cast<std::size_t>(
        std::min({cluster, std::uint64_t{typeHeadSize}, reading.size() - std::min(offset, reading.size())})));
    return reading.readAt(offset, head) && beginsAsAText(head);
}

/// Where a reading of a text, along `along`, reads another text from `offset`, at a cluster that begins as
/// one, on to the cluster that ends that text as its writer left its last one: the stretch of the volume
/// from there to behind that cluster, all of it text, along the free space. None where bytes of no text come
/// first, or where that cluster is the one in which the reading ends, or may be: a text of whole clusters
/// ends in no slack.
std::optional<Span> otherTextAt(const GuessedPlace& place, std::span<const Span> along, std::uint64_t offset,
                                ReadingCheck& checks)
{
    constexpr std::uint64_t mostOfAText = 4 * MiB;
    const std::uint64_t cluster = place.clusterBytes;
    const std::uint64_t size = checks.size();
    const std::optional<std::uint64_t> begin = placeOf(along, offset);
    const std::optional<std::uint64_t> last = placeOf(along, size - 1);
    if (!begin || !last)
        return std::nullopt;
    const std::uint64_t lastCluster = *last - ((size - 1) % cluster);
    for (const Span& free : place.check.pathAround(*begin, mostOfAText, {})) {
        for (std::uint64_t at = free.begin; at < free.end; at += cluster) {
            const std::optional<Bytes> bytes =
                checks.readOf(place.extentsAlong(std::array{Span{at, at + cluster}}));
            if (!bytes || (at == *begin && !beginsAsAText(ByteView(*bytes).sub(0, typeHeadSize))))
                return std::nullopt;
            const bool isEnd = endsATextInSlack(*bytes);
            if (at == lastCluster && (isEnd || size % cluster == 0))
                return std::nullopt;
            if (isEnd)
                return Span{*begin, at + cluster};
            if (!isByteText(*bytes))
                return std::nullopt;
        }
    }
    return std::nullopt;
}

/// Goes around `span` along `turns`: turns the turn at it where one goes through it, or adds one. False, and
/// nothing changed, where one goes around it already.
bool goAround(Turns& turns, const Span& span)
{
    const std::optional<std::size_t> turn = turns.turnAt(span);
    return turn ? !turns.isGoneAround(*turn) && turns.turn(std::array{*turn}) : turns.tryAround(span);
}

/// A text read into another text, whose entry may be lost since, as its writer went around it: from a
/// cluster behind the file's first that begins as a text, up to the cluster in which its checks break,
/// nearest its start first, to the cluster that ends that text. The reading that goes around such a text,
/// if that gets the checks further, is tried before any turn. False where none does.
bool goAroundAText(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best)
{
    constexpr unsigned textsTried = 4;
    const std::uint64_t cluster = place.clusterBytes;
    if (!checks.isText() || cluster == 0 || best.verdict != ChecksumVerdict::fails)
        return false;
    const std::vector<Span> along = turns.path();
    const std::uint64_t end = std::min(checks.wrongFrom(best.heldUpTo, cluster) + cluster, checks.size());
    unsigned tried = 0;
    for (std::uint64_t at = cluster; at < end && tried < textsTried && !checks.isSpent(); at += cluster) {
        const std::optional<Span> other = otherTextAt(place, along, at, checks);
        if (!other)
            continue;
        ++tried;
        // A deleted file's entry may show that text, which the reading went through.
        const std::optional<std::size_t> turn = turns.turnAt(*other);
        if (!goAround(turns, *other))
            continue;
        Extents extents = place.extentsAlong(turns.path());
        const std::optional<ChecksumReport> report = checks.check(extents);
        if (isFurther(std::move(extents), report, checks, best))
            return true;
        if (turn)
            std::ignore = turns.turn(std::array{*turn});
        else
            turns.dropLast();
    }
    return false;
}

/// The stretches of the volume that a reading reads, in its order; none where it reads anything else.
std::optional<std::vector<Span>> pathOf(const Extents& reading)
{
    std::vector<Span> path;
    for (const Extent& piece : reading.pieces()) {
        if (piece.kind != Extent::Kind::data)
            return std::nullopt;
        path.push_back({piece.offsetInVolume, piece.offsetInVolume + piece.length});
    }
    return path;
}

/// Goes along a file from a reading of it. A writer went either around or through each deleted file in its
/// way, as it was deleted after or before, and around any file whose entry is lost since; the first piece
/// whose check fails lies behind a turn that was wrong, and may cross several, or behind a gap that no turn
/// makes. `best` is the reading whose checks held furthest.
void goAlong(const GuessedPlace& place, Turns& turns, ReadingCheck& checks, ChosenReading& best,
             bool isGapToo)
{
    checks.keepHeldPart(place.extentsAlong(turns.path()), best.heldUpTo);
    for (bool hasMoved = true; hasMoved && best.verdict != ChecksumVerdict::holds;) {
        hasMoved =
            !checks.isSpent() &&
            (goAroundADocument(place, turns, checks, best) || goAroundAText(place, turns, checks, best) ||
             goAroundOtherBytes(place, turns, checks, best) || turnFurther(place, turns, checks, best));
        // Where no turn gets the checks further, one gap behind the part that held may, however long.
        if (!hasMoved && isGapToo && checks.canGoOn())
            hasMoved = goOnBehindAGap(place, turns, checks, best);
    }
}

/// Where a reading of a text, along `along`, reads another text at `offset`, `other`, the reading that goes
/// on behind that text instead, around the space in use or around the deleted files in the way too, and
/// around each text that begins where it breaks; none where none holds.
std::optional<ChosenReading> goOnBehindTexts(const GuessedPlace& place, std::vector<Span> along,
                                             std::uint64_t offset, Span other, ReadingCheck& checks)
{
    constexpr unsigned textsGoneOnBehind = 4;
    const std::uint64_t cluster = place.clusterBytes;
    const std::uint64_t size = checks.size();
    std::vector<std::vector<Span>> arounds{{}};
    if (std::vector<Span> deleted = place.check.deletedInTheWay(place.tenure, place.begin, place.length);
        !deleted.empty())
        arounds.push_back(merged(std::move(deleted)));
    for (unsigned gone = 0; gone < textsGoneOnBehind; ++gone) {
        std::optional<ChecksumReport> report;
        std::vector<Span> going;
        for (const std::vector<Span>& around : arounds) {
            going = pathUpTo(along, offset);
            const std::vector<Span> behind =
                place.check.pathAround(other.end, roundUp(size - offset, cluster), around);
            going.insert(going.end(), behind.begin(), behind.end());
            report = checks.check(place.extentsAlong(going));
            if (!report || report->verdict == ChecksumVerdict::holds ||
                checks.wrongFrom(report->heldUpTo, cluster) != offset)
                break;
        }
        if (!report)
            return std::nullopt;
        if (report->verdict == ChecksumVerdict::holds)
            return chosenFrom(place.extentsAlong(going), *report);
        offset = checks.wrongFrom(report->heldUpTo, cluster);
        along = std::move(going);
        const std::optional<Span> next = otherTextAt(place, along, offset, checks);
        if (!next)
            return std::nullopt;
        other = *next;
    }
    return std::nullopt;
}

/// Where a reading of a text, along `along`, reads another text at `offset`, `other`, and the reading that
/// goes on behind that text does not hold: the reading that goes along the file around it, and around the
/// deleted files in the way, as far as turns and gaps get it, where that holds and reads the file in front of
/// the other text as `along` does.
std::optional<ChosenReading> goAlongAroundTheTextAt(const GuessedPlace& place, std::span<const Span> along,
                                                    std::uint64_t offset, const Span& other,
                                                    ReadingCheck& checks)
{
    Turns turns(place, place.check.deletedInTheWay(place.tenure, place.begin, place.length),
                place.check.deletedAlongTheWay(place.tenure, place.begin, place.length), true);
    if (!goAround(turns, other))
        return std::nullopt;
    Extents extents = place.extentsAlong(turns.path());
    const std::optional<ChecksumReport> report = checks.check(extents);
    if (!report || report->verdict != ChecksumVerdict::fails)
        return std::nullopt;
    ChosenReading going = chosenFrom(std::move(extents), *report);
    goAlong(place, turns, checks, going, true);
    // It reads the file in front of the other text as the reading through it did.
    return going.verdict == ChecksumVerdict::holds &&
                   readsAlike(going.extents, place.extentsAlong(along), offset)
               ? std::optional(std::move(going))
               : std::nullopt;
}

/// A text whose reading holds may hold through another text whose entry is lost, as a text holds through
/// any: the reading that goes on behind each such text in it instead is the likelier where it holds too.
void goAroundTextsIn(const GuessedPlace& place, ReadingCheck& checks, ChosenReading& best)
{
    constexpr unsigned textsTried = 4;
    const std::uint64_t cluster = place.clusterBytes;
    if (!checks.isText() || best.verdict != ChecksumVerdict::holds || cluster == 0)
        return;
    unsigned tried = 0;
    std::optional<std::vector<Span>> along = pathOf(best.extents);
    for (std::uint64_t at = cluster;
         along && at < checks.size() && tried < textsTried && !checks.isSpent();) {
        std::optional<ChosenReading> behind;
        if (beginsAsATextAt(best.extents, at, cluster)) {
            ++tried;
            // Both ways go around the same text, which is found once.
            if (const std::optional<Span> other = otherTextAt(place, *along, at, checks)) {
                behind = goOnBehindTexts(place, *along, at, *other, checks);
                if (!behind)
                    behind = goAlongAroundTheTextAt(place, *along, at, *other, checks);
            }
        }
        // Where it went on behind that text, the cluster that it reads there now may begin another one.
        if (behind) {
            best = std::move(*behind);
            along = pathOf(best.extents);
        } else {
            at += cluster;
        }
    }
}

/// Where a way to go along a file starts, and what its checks said of it.
using Start = std::pair<Turns, ChecksumReport>;

/// A check that tells nothing before the file's end, as gzip's, leads along no start further than along
/// another: each is turned a turn at a time first, then two at once, and so on, so that the bound reaches
/// every one. True where a reading holds, which is then the best.
bool turnEachAlike(const GuessedPlace& place, std::span<Start> starts, std::span<ChosenReading> alongEach,
                   ReadingCheck& checks, ChosenReading& best)
{
    for (int atOnce = 1; atOnce <= mostChangedAtOnce; ++atOnce) {
        for (std::size_t start = 0; start < starts.size() && !checks.isSpent(); ++start) {
            if (turnFurther(place, starts[start].first, checks, alongEach[start], atOnce, atOnce) &&
                alongEach[start].verdict == ChecksumVerdict::holds) {
                best = alongEach[start];
                return true;
            }
        }
    }
    return false;
}

/// Goes along a file from its reading around the space in use alone, and from its reading around the
/// deleted files in its way too, the one whose checks held further first.
void goAlongTheFile(const GuessedPlace& place, ReadingCheck& checks, ChosenReading& best)
{
    const std::vector<Span> inTheWay = place.check.deletedInTheWay(place.tenure, place.begin, place.length);
    const std::vector<Span> newerToo =
        place.check.deletedAlongTheWay(place.tenure, place.begin, place.length);
    std::vector<Start> starts;
    for (const bool isGoingAround : {false, true}) {
        Turns turns(place, inTheWay, newerToo, isGoingAround);
        Extents extents = place.extentsAlong(turns.path());
        const std::optional<ChecksumReport> report = checks.check(extents);
        if (!report)
            return;
        if (getsFurther(*report, best, place.clusterBytes))
            best = chosenFrom(std::move(extents), *report);
        if (best.verdict == ChecksumVerdict::holds)
            return;
        starts.emplace_back(std::move(turns), *report);
        if (inTheWay.empty())
            break;
    }
    if (starts.size() == 2 && getsFurther(starts.back().second, starts.front().second, place.clusterBytes))
        std::swap(starts.front(), starts.back());
    std::vector<ChosenReading> alongEach;
    alongEach.reserve(starts.size());
    for (const Start& start : starts)
        alongEach.push_back(chosenFrom({}, start.second));
    if (std::ranges::all_of(starts, [](const Start& start) { return isBlind(start.second); }) &&
        turnEachAlike(place, starts, alongEach, checks, best))
        return;
    // Each start is gone along from where its own checks held. A shape, which another file's bytes may have
    // too, is gone along behind a gap only where no turn of either start keeps it: any text may follow a gap.
    const bool isGapLast = checks.isShapeOnly();
    for (std::size_t start = 0; start < starts.size(); ++start) {
        goAlong(place, starts[start].first, checks, alongEach[start], !isGapLast);
        if (getsFurther(alongEach[start], best, place.clusterBytes))
            best = alongEach[start];
        if (best.verdict == ChecksumVerdict::holds)
            return;
    }
    for (std::size_t start = 0; isGapLast && start < starts.size(); ++start) {
        goAlong(place, starts[start].first, checks, alongEach[start], true);
        if (getsFurther(alongEach[start], best, place.clusterBytes))
            best = alongEach[start];
        if (best.verdict == ChecksumVerdict::holds)
            return;
    }
}

/// Of the readings of a file, likeliest first, the first whose checks hold; then along the file from them.
/// `likeliest` is what the checks said of the first reading.
ChosenReading choose(FileReadings file, ReadingCheck& checks, const std::optional<ChecksumReport>& likeliest)
{
    std::vector<Extents>& readings = file.readings;
    // The file's first bytes tell its format, and they lie in the same cluster whichever way it is read: a
    // reading whose checks cannot be made tells nothing that another one would.
    if (!likeliest || likeliest->verdict != ChecksumVerdict::fails) {
        ChosenReading chosen{std::move(readings.front()),
                             likeliest ? likeliest->verdict : ChecksumVerdict::unchecked,
                             likeliest ? likeliest->heldUpTo : 0};
        goAroundTextsIn(file.place, checks, chosen);
        return chosen;
    }
    ChosenReading best = chosenFrom(std::move(readings.front()), *likeliest);
    for (std::size_t other = 1; other < readings.size() && best.verdict != ChecksumVerdict::holds; ++other) {
        const std::optional<ChecksumReport> report = checks.check(readings[other]);
        if (report && getsFurther(*report, best, checks.clusterBytes()))
            best = chosenFrom(std::move(readings[other]), *report);
    }
    if (best.verdict != ChecksumVerdict::holds)
        goAlongTheFile(file.place, checks, best);
    goAroundTextsIn(file.place, checks, best);
    return best;
}

/// A file is read through, to weigh its shape, only up to this size; a larger one is left to its likeliest
/// reading.
constexpr std::uint64_t largestShaped = 64 * MiB;
/// A picture is held whole for each of its readings, side by side with the checks of other files; one larger
/// than this, which few are, is left to its likeliest reading.
constexpr std::uint64_t largestPictureShaped = 16 * MiB;

/// The shape of its own that chooses a file's reading where it carries no checksums, if any.
std::optional<ReadingCheck::Oracle> shapeOf(const FileReadings& file)
{
    if (file.size > largestShaped)
        return std::nullopt;
    if (file.isOnlyText) {
        // Only its first cluster is its own whichever way it is read.
        const std::uint64_t own = file.place.clusterBytes == 0 ? typeHeadSize : file.place.clusterBytes;
        Bytes head(static_cast<std::size_t>(std::min({file.size, own, std::uint64_t{typeHeadSize}})));
        if (!file.readings.front().readAt(0, head))
            return ReadingCheck::Oracle::byteText;
        if (beginsAsMarkup(head, file.size))
            return ReadingCheck::Oracle::document;
        return beginsAsGuardedHeader(head) ? ReadingCheck::Oracle::header : ReadingCheck::Oracle::byteText;
    }
    constexpr std::size_t magicSize = 4;
    std::array<std::uint8_t, magicSize> start{};
    if (file.size < magicSize || !file.readings.front().readAt(0, start))
        return std::nullopt;
    if (beginsAsCatalogue(start))
        return ReadingCheck::Oracle::catalogue;
    if (beginsAsJpeg(start) && file.size <= largestPictureShaped)
        return ReadingCheck::Oracle::jpeg;
    return std::nullopt;
}

/// The choice, of a file's readings, that `chooseReading` makes.
ChosenReading chooseAmong(FileReadings file, Progress& progress, DecoderShare share)
{
    // Text, translation catalogues and JPEGs carry no checksums, but their own shape chooses their likeliest
    // reading, which nothing proves. Where a file begins in no such shape, its checksums may still tell, as
    // where its name lies.
    if (const std::optional<ReadingCheck::Oracle> shape = shapeOf(file)) {
        ReadingCheck shaped(file.size, file.place.clusterBytes, progress, share, *shape);
        // Its first cluster is its own whichever way it is read: where that is not of the shape, such as text
        // in units of more than a byte, no reading is.
        const std::optional<ChecksumReport> start = shaped.check(file.readings.front());
        if (start && start->heldUpTo != 0) {
            Extents likeliest = file.readings.front();
            const std::uint64_t size = file.size;
            ChosenReading chosen = choose(std::move(file), shaped, start);
            // A picture's coded data reads on from its own bytes into another's as well: only a reading that
            // holds up to the end of the picture at the end of the file tells more than the likeliest.
            if (*shape == ReadingCheck::Oracle::jpeg && chosen.verdict != ChecksumVerdict::holds)
                chosen.extents = std::move(likeliest);
            // Where no reading of a document or a header ends as it does, the first whose text held
            // throughout is as likely as any: the one that its text alone would have chosen.
            if (shaped.isEndedByItsStart() && chosen.verdict != ChecksumVerdict::holds &&
                shaped.firstOfTextThroughout())
                chosen.extents = *shaped.firstOfTextThroughout();
            // A catalogue whose own tables check each of its clusters closely enough is proven as checksums
            // prove a file.
            if (chosen.verdict == ChecksumVerdict::holds && shaped.isProven(chosen.extents))
                return {std::move(chosen.extents), ChecksumVerdict::holds, size};
            return {std::move(chosen.extents), ChecksumVerdict::unchecked};
        }
    }
    ReadingCheck checks(file.size, file.place.clusterBytes, progress, share, ReadingCheck::Oracle::checksums);
    const std::optional<ChecksumReport> likeliest = checks.check(file.readings.front());
    ChosenReading chosen = choose(std::move(file), checks, likeliest);
    chosen.isShortOfMemory = checks.isShortOfMemory();
    return chosen;
}

} // namespace

ChosenReading chooseReading(FileReadings file, Progress& progress, DecoderShare share)
{
    const Extents likeliest = file.readings.front();
    ChosenReading chosen = chooseAmong(std::move(file), progress, share);
    chosen.isLikeliest = std::ranges::equal(chosen.extents.pieces(), likeliest.pieces());
    return chosen;
}

} // namespace morvask
