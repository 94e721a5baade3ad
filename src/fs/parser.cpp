#include "fs/parser.h"

#include "filetypes/catalogue_layout.h"
#include "filetypes/checksums.h"
#include "filetypes/jpeg_layout.h"
#include "filetypes/text_bytes.h"
#include "filetypes/type_fit.h"
#include "fs/reading_choice.h"
#include "fs/readings_side_by_side.h"

namespace morvask {

void Parser::initVolume(readWriteInterface& reader, const VolumeEntry& volume, Progress& progress)
{
    forgetReadings();
    reader.baseOffset = volume.startOffset();
    reader_ = &reader;
    progress_ = &progress;
    volumeBytes_ = volume.sizeInBytes();
    // A volume under a MiB is listed as 0 MiB.
    volumeLimit_ = std::min(volumeBytes_ + MiB, reader.size());
    clearEntries();
}

void Parser::setVolumeBytes(std::uint64_t bytes)
{
    volumeBytes_ = std::min(bytes, reader().size());
    volumeLimit_ = volumeBytes_;
}

Extents Parser::wholeVolume() const
{
    Extents extents = noExtents();
    extents.addData(0, volumeLimit_);
    return extents;
}

ScanOutcome Parser::scan(const ScanRequest& request)
{
    request_ = request;
    forgetReadings();
    clearEntries();
    topLevel_.clear();
    overwriteCheck_.reset();
    return runScan();
}

void Parser::forgetReadings()
{
    readingsAhead_.reset();
    checkedAhead_.clear();
    guessedReadings_.clear();
    readingsAcross_.clear();
    crossedAfterSaving_.clear();
    catalogueStretches_.clear();
}

void Parser::linkChild(EntryId folder, EntryId child)
{
    mutableEntry(child).parentIndex = folder;
    mutableEntry(child).nextSibling = std::exchange(mutableEntry(folder).firstChild, child);
}

void Parser::reportLinking(std::size_t done, std::size_t total) const
{
    if (!isWorthReporting(done))
        return;
    progress().setStatus(format(u"Maintaining Parent Child for record %d of %d....", done, total));
    progress().setRange(total);
    progress().setPosition(done + 1);
}

void Parser::fillTreeControl()
{
    for (const EntryId id : children(rootEntry)) {
        const Text status = isWorthReporting(topLevel_.size()) ? fillStatus(id) : Text();
        if (!status.empty())
            progress().setStatus(status);
        topLevel_.push_back(id);
    }
}

namespace {

using Doubt = OverwriteCheck::Doubt;

/// What the user reads of a doubt, behind "saved, but it may differ from the original".
TextView wordsFor(Doubt::Kind kind)
{
    switch (kind) {
    case Doubt::Kind::sharedCluster: return u"another file holds one of its clusters";
    case Doubt::Kind::markedInUse: return u"the volume marks one of its clusters as in use";
    case Doubt::Kind::readAround: return u"it was read around files in its way";
    case Doubt::Kind::reached: return u"a file written in pieces may have reached it";
    case Doubt::Kind::wrapped:
        return u"it ran past the volume's last cluster, and was read on from its first";
    case Doubt::Kind::swamped: break;
    }
    return u"the volume's records claim its space many times over";
}

/// The same of a file's own bytes, in front of the type that they are not of.
Text wordsFor(MisfitAt at)
{
    switch (at) {
    case MisfitAt::start: break;
    case MisfitAt::middle: return u"some of its bytes are not ";
    case MisfitAt::end: return u"its last bytes are not ";
    }
    return u"its first bytes are not ";
}

/// What the layout that a file's format fixes says of its bytes as they are read.
enum class LayoutSays : std::uint8_t {
    nothing,
    /// Another file's bytes lie inside it.
    broken,
    /// It ends in front of where its layout does: its last bytes are zeros, or another file's.
    endsEarly,
    /// As far as it tells: another file's bytes may hold together as well.
    holds,
    /// So closely, in each of its clusters, that it proves the file as its checksums would.
    proves,
};

/// What its layout says of a deleted file whose first bytes are `head`, read in clusters of `clusterBytes`.
LayoutSays layoutOf(const FileData& file, ByteView head, std::uint64_t clusterBytes)
{
    // A JPEG or a translation catalogue carries no checksums, but another file's bytes inside it, which the
    // volume may not show, break its coded data or its tables. It is read again whole, which a larger one is
    // not worth.
    constexpr std::uint64_t largestLaidOut = 64 * MiB;
    const bool isJpeg = beginsAsJpeg(head);
    if ((!isJpeg && !beginsAsCatalogue(head)) || file.size > largestLaidOut)
        return LayoutSays::nothing;
    const Bytes bytes = file.extents.readOrZeros(0, static_cast<std::size_t>(file.size));
    if (isJpeg) {
        switch (weighAsJpeg(bytes)) {
        case JpegLayoutSays::breaks: return LayoutSays::broken;
        case JpegLayoutSays::endsBeforeItsPicture: return LayoutSays::endsEarly;
        case JpegLayoutSays::holds: return LayoutSays::holds;
        }
    }
    const CatalogueCheck catalogue = checkCatalogue(bytes, clusterBytes);
    if (!catalogue.layout)
        return LayoutSays::nothing;
    if (!catalogue.layout->isWhole)
        return LayoutSays::broken;
    return catalogue.provesItself ? LayoutSays::proves : LayoutSays::holds;
}

/// Whether a reading goes on in front of where it began, as one does that ran past the last cluster.
bool goesOnFromTheStart(const Extents& extents)
{
    const std::span<const Extent> pieces = extents.pieces();
    const auto first = std::ranges::find(pieces, Extent::Kind::data, &Extent::kind);
    return first != pieces.end() && std::any_of(first + 1, pieces.end(), [&](const Extent& piece) {
               return piece.kind == Extent::Kind::data && piece.offsetInVolume < first->offsetInVolume;
           });
}

SaveResult namedFor(SaveResult saved, TextView doubt)
{
    if (saved.isComplete()) {
        saved.outcome = SaveResult::Outcome::incomplete;
        saved.doubt = doubt;
    }
    return saved;
}

} // namespace

SaveResult Parser::saveFileData(EntryId id, FileSink& output, Progress& progress)
{
    FileData file = dataOf(id);
    std::vector<Doubt> doubts;
    std::optional<ChecksumVerdict> proof;
    if (const Tenure tenure = ownedTenure(id); tenure.rank != Tenure::certain && file.extents.size() != 0) {
        const OverwriteCheck* check = prepareOverwriteCheck(progress);
        if (check == nullptr)
            return {SaveResult::Outcome::stopped};
        if (isGuessedDeleted(id, tenure, file)) {
            ChosenReading chosen = guessedReading(id, *check, progress);
            file.extents = std::move(chosen.extents);
            proof = chosen.verdict;
            // A reading that the file's own shape, or checks that did not all hold, chose over the one that
            // the volume makes likeliest is a guess, and so is where one that ran past the last cluster went.
            if (!chosen.isLikeliest && chosen.verdict != ChecksumVerdict::holds)
                doubts.push_back({Doubt::Kind::readAround});
            if (goesOnFromTheStart(file.extents) && chosen.verdict != ChecksumVerdict::holds)
                doubts.push_back({Doubt::Kind::wrapped});
        }
        std::ranges::copy(check->doubtsAbout(tenure), std::back_inserter(doubts));
    }
    if (!entry(id).isDeleted) {
        SaveResult saved = copyExtents(file, output, progress);
        return doubts.empty() ? saved : namedFor(std::move(saved), wordsFor(doubts.front().kind));
    }
    // A guest that trims its disk lets go of a deleted file's blocks, which then read as zeros.
    if (file.extents.touchesUnallocatedBlock(std::min(file.size, file.initializedSize))) {
        SaveResult saved = copyExtents(file, output, progress);
        return namedFor(std::move(saved), u"the disk let go of some of its blocks, which read as zeros");
    }
    return saveDeletedFile(id, std::move(file), proof, doubts, output, progress);
}

void Parser::prepareToSave(std::span<const EntryId> files, Progress& progress)
{
    const auto isToCheck = [this](EntryId id) {
        // What a file's data is can cost more to learn than all the rest: it is asked last.
        if (!entry(id).isDeleted || entry(id).isFolder || guessedReadings_.contains(id) ||
            checkedAhead_.contains(id))
            return false;
        const Tenure tenure = ownedTenure(id);
        return tenure.isAssumedRun && isGuessedDeleted(id, tenure, dataOf(id));
    };
    std::vector<EntryId> guessed;
    std::ranges::copy_if(files, std::back_inserter(guessed), isToCheck);
    if (guessed.empty())
        return;
    const OverwriteCheck* check = prepareOverwriteCheck(progress);
    if (check == nullptr)
        return;
    // Only the checks of the readings run side by side, and beside the saves: gathering them asks the parser,
    // which is not made for that.
    std::vector<FileReadings> readings;
    readings.reserve(guessed.size());
    for (const EntryId id : guessed)
        readings.push_back(readingsOf(id, *check));
    if (!readingsAhead_ || readingsAhead_->isStopped()) {
        readingsAhead_.emplace();
        checkedAhead_.clear();
    }
    const std::size_t first = readingsAhead_->add(std::move(readings));
    for (std::size_t index = 0; index < guessed.size(); ++index)
        checkedAhead_.emplace(guessed[index], first + index);
}

EntryTree::Preparing Parser::preparingOf(EntryId file) const
{
    const auto ahead = checkedAhead_.find(file);
    if (ahead == checkedAhead_.end() || !readingsAhead_)
        return Preparing::done;
    switch (readingsAhead_->stageOf(ahead->second)) {
    case ReadingsSideBySide::Stage::waiting: return Preparing::notBegun;
    case ReadingsSideBySide::Stage::underWay: return Preparing::underWay;
    case ReadingsSideBySide::Stage::made: break;
    }
    return Preparing::done;
}

bool Parser::isGuessedDeleted(EntryId id, const Tenure& tenure, const FileData& file) const
{
    return tenure.rank != Tenure::certain && file.extents.size() != 0 && tenure.isAssumedRun &&
           entry(id).isDeleted;
}

ChosenReading Parser::guessedReading(EntryId id, const OverwriteCheck& check, Progress& progress)
{
    if (const auto found = guessedReadings_.find(id); found != guessedReadings_.end())
        return found->second;
    if (const auto ahead = checkedAhead_.find(id); ahead != checkedAhead_.end() && readingsAhead_) {
        std::optional<ChosenReading> chosen = readingsAhead_->take(ahead->second, progress);
        checkedAhead_.erase(ahead);
        if (chosen)
            return keepChosen(id, std::move(*chosen));
    }
    // On one decoder thread, as beside other saves: a decoder on several breaks elsewhere, and the choice
    // would differ.
    ChosenReading chosen = chooseReading(readingsOf(id, check), progress, DecoderShare{1});
    // A reading that the user stopped tells nothing, and is not kept.
    if (progress.stopRequested())
        return chosen;
    return keepChosen(id, std::move(chosen));
}

const ChosenReading& Parser::keepChosen(EntryId id, ChosenReading chosen)
{
    // The doubts are weighed where the volume makes each file likeliest to lie; a reading that a file's own
    // bytes chose elsewhere, or that ran on from the first cluster, may cross files that none of them
    // reached. Of one whose checks failed, only the part in front of where they held is its own.
    if (!chosen.isLikeliest || goesOnFromTheStart(chosen.extents)) {
        const std::uint64_t own = chosen.verdict == ChecksumVerdict::fails ? chosen.heldUpTo : UINT64_MAX;
        std::ranges::move(readingsAcross_.keepReading(tenureOf(id).identity, chosen.extents, own),
                          std::back_inserter(crossedAfterSaving_));
    }
    return guessedReadings_.emplace(id, std::move(chosen)).first->second;
}

std::vector<std::pair<EntryId, Text>> Parser::takeDoubtsFoundLater()
{
    std::vector<std::pair<EntryId, Text>> found;
    for (const EntryId file : std::exchange(crossedAfterSaving_, {}))
        found.emplace_back(file, Text(wordsFor(Doubt::Kind::sharedCluster)));
    return found;
}

FileReadings Parser::readingsOf(EntryId id, const OverwriteCheck& check) const
{
    // Its clusters are a guess: its own checksums choose, where it has them, among the ways in which it may
    // lie, likeliest first.
    const Tenure tenure = ownedTenure(id);
    const Extents space = spaceOf(id);
    const std::uint64_t begin = space.pieces().front().offsetInVolume;
    // As many clusters as it fills, where the end of the volume cuts its run short too.
    GuessedPlace place{check,
                       tenure,
                       begin,
                       std::max(space.size(), roundUp(entry(id).size, clusterBytes())),
                       allocationUnit(),
                       [this, &check, begin](std::span<const OverwriteCheck::Span> along) {
                           return extentsAlong(wrappedPath(check, along, begin));
                       }};
    // As the file was read at first, around the space in use or straight on, and the other way, and around
    // the deleted files in its way too.
    const std::span<const OverwriteCheck::Span> around = check.pathAround(tenure);
    const std::vector<OverwriteCheck::Span> path = around.empty() || space.size() == place.length
                                                       ? std::vector(around.begin(), around.end())
                                                       : check.pathAround(begin, place.length, {});
    std::vector<Extents> readings;
    readings.push_back(dataOf(id).extents);
    // No run goes on past the last cluster: its writer went on from the first.
    if (const auto area = clusterArea(); area && begin + place.length > area->end)
        readings.back() = place.extentsAlong(std::array{OverwriteCheck::Span{begin, begin + place.length}});
    readings.push_back(place.extentsAlong(path.empty() ? check.pathAround(begin, place.length, {}) : path));
    if (!path.empty())
        std::ranges::swap(readings.front(), readings.back());
    if (const auto deletedToo = check.pathAroundDeletedToo(tenure, begin, place.length); !deletedToo.empty())
        readings.insert(readings.begin() + 1, place.extentsAlong(deletedToo));
    return {entry(id).size, std::move(readings), std::move(place), isOnlyText(entry(id).name),
            checkingWorkOf(entry(id).name, entry(id).size)};
}

bool Parser::isClearOf(EntryId suspect, const Extents& extents, Progress& progress)
{
    // Only a file whose clusters are a guess can turn out to lie elsewhere than where it seemed to.
    if (!entry(suspect).isDeleted || !tenureOf(suspect).isAssumedRun || overwriteCheck_ == std::nullopt)
        return false;
    const ChosenReading proven = guessedReading(suspect, *overwriteCheck_, progress);
    if (proven.verdict == ChecksumVerdict::holds)
        return !proven.extents.overlaps(extents);
    // Where only the start of it is proven, that start still shows where it went: a first cluster that it
    // went around on the way was in use while it was written, by this file or by one older than this file.
    if (proven.heldUpTo == 0)
        return false;
    const std::optional<std::uint64_t> first = extents.volumeOffsetOf(0);
    const std::optional<std::uint64_t> lastProven = proven.extents.volumeOffsetOf(proven.heldUpTo - 1);
    const std::optional<std::uint64_t> start = proven.extents.volumeOffsetOf(0);
    return first && lastProven && start && *start < *first && *first < *lastProven &&
           !proven.extents.holdsInFront(proven.heldUpTo, *first);
}

std::vector<OverwriteCheck::Span> Parser::wrappedPath(const OverwriteCheck& check,
                                                      std::span<const OverwriteCheck::Span> path,
                                                      std::uint64_t begin) const
{
    const std::optional<OverwriteCheck::Span> area = clusterArea();
    if (!area || path.empty() || path.back().end <= area->end)
        return {path.begin(), path.end()};
    std::vector<OverwriteCheck::Span> wrapped;
    std::uint64_t beyond = 0;
    for (const OverwriteCheck::Span& span : path) {
        if (span.begin < area->end)
            wrapped.push_back({span.begin, std::min(span.end, area->end)});
        if (span.end > area->end)
            beyond += span.end - std::max(span.begin, area->end);
    }
    // Only as far as where it began: what lies behind that is missing.
    for (const OverwriteCheck::Span& span : check.pathAround(area->begin, beyond, {})) {
        if (span.begin >= begin)
            break;
        wrapped.push_back({span.begin, std::min(span.end, begin)});
    }
    return wrapped;
}

Extents Parser::extentsAlong(std::span<const OverwriteCheck::Span> path) const
{
    Extents extents = noExtents();
    for (const OverwriteCheck::Span& span : path)
        extents.addData(span.begin, span.end - span.begin);
    return extents;
}

SaveResult Parser::saveDeletedFile(EntryId id, FileData file, std::optional<ChecksumVerdict> proof,
                                   std::span<const Doubt> doubts, FileSink& output, Progress& progress)
{
    // A file's own checksums prove its bytes, or that some are not its own, whatever the volume says of it.
    ChecksumCheckingSink proved(output);
    // Its own bytes can show what nothing else on the volume does: that another file's took its place.
    TypeCheckingSink checked(proof ? output : static_cast<FileSink&>(proved),
                             holdsNoFileAtAUnit(entry(id).name) ? clusterBytes() : 0);
    const bool isDoubtful = std::exchange(file.isDoubtful, false);
    SaveResult saved = copyExtents(file, checked, progress);
    const ChecksumVerdict verdict = proof.value_or(proved.verdict());
    // Checks prove bytes of the file's type and size, but another file of that size that began where this one
    // did may be the one whose bytes they are.
    const auto isProofItsOwn = [&] { return !overwriteCheck_ || !overwriteCheck_->hasTwin(tenureOf(id)); };
    if (verdict == ChecksumVerdict::holds && isProofItsOwn())
        return saved;
    if (verdict == ChecksumVerdict::fails)
        return namedFor(std::move(saved), u"its checksums fail");
    const TypeCheck type = checked.typeFit(entry(id).name);
    if (type.fit == TypeFit::doesNotFit)
        return namedFor(std::move(saved), wordsFor(type.misfitAt) + fromUtf8(type.typeName));
    if (type.fit == TypeFit::fitsStrongly) {
        switch (layoutOf(file, checked.head(), allocationUnit())) {
        case LayoutSays::broken:
            return namedFor(std::move(saved), wordsFor(MisfitAt::middle) + fromUtf8(type.typeName));
        case LayoutSays::endsEarly:
            return namedFor(std::move(saved), wordsFor(MisfitAt::end) + fromUtf8(type.typeName));
        case LayoutSays::proves:
            if (isProofItsOwn())
                return saved;
            break;
        case LayoutSays::nothing:
        case LayoutSays::holds: break;
        }
    }
    if (const std::optional<Text> further =
            doubtFurtherIn(id, file.extents, type, checked, saved.isComplete()))
        return namedFor(std::move(saved), *further);
    if (isDoubtful)
        return namedFor(std::move(saved), file.doubt());
    for (const Doubt& doubt : doubts) {
        if (!isSettled(doubt, type.fit, checked, file.extents, progress))
            return namedFor(std::move(saved), wordsFor(doubt.kind));
    }
    // Another file read where its own bytes led may lie across this one's clusters.
    const std::uint64_t identity = tenureOf(id).identity;
    if (readingsAcross_.crosses(identity, file.extents))
        return namedFor(std::move(saved), wordsFor(Doubt::Kind::sharedCluster));
    if (saved.isComplete() && hasGuessedFiles_)
        readingsAcross_.keepSaved(id, identity, file.extents);
    return saved;
}

std::optional<Text> Parser::doubtFurtherIn(EntryId id, const Extents& extents, const TypeCheck& type,
                                           const TypeCheckingSink& checked, bool isComplete) const
{
    const bool isOfItsType = type.fit == TypeFit::fitsStrongly || type.fit == TypeFit::fitsWeakly;
    if (isOfItsType && checked.hasAFileBegunInside())
        return wordsFor(MisfitAt::middle) + fromUtf8(type.typeName);
    // Only of a text is what lies behind its end worth reading.
    const std::optional<Bytes> endOfText =
        type.fit != TypeFit::fitsStrongly && isComplete ? checked.endOfText(entry(id).name) : std::nullopt;
    if (endOfText &&
        goesOnBehindItsEnd(checked.head(), *endOfText,
                           extents.bytesBehindEnd(entry(id).size, clusterBytes(), bytesTellingTextGoesOn)))
        return Text(u"its text stops inside a line that goes on behind its end");
    return std::nullopt;
}

bool Parser::isSettled(const Doubt& doubt, TypeFit fit, const TypeCheckingSink& own, const Extents& extents,
                       Progress& progress)
{
    // Where too many files may have written over it to weigh each, only the start of its own type shows that
    // none did, and only where all of them began in front of it.
    if (!doubt.suspect)
        return doubt.firstBytesSettle && fit == TypeFit::fitsStrongly;
    const auto suspect = static_cast<EntryId>(*doubt.suspect);
    if (!entry(suspect).isDeleted)
        return isClearOf(suspect, extents, progress);
    const ByteView head = own.head();
    std::optional<Bytes> suspectHead;
    const auto headOfSuspect = [&]() -> const Bytes& {
        if (!suspectHead)
            suspectHead = headOf(suspect);
        return *suspectHead;
    };
    // A document whole in its one cluster, a suspect that began there and lost its start, its own first
    // bytes, or its bytes throughout, where they are text and the suspect's would show in any cluster that it
    // took, or the suspect's own checksums, which show where that file lay.
    const std::optional<std::uint64_t> text = own.textInEveryUnit(clusterBytes());
    return isWholeDocumentUnder(suspect, own, extents) || lostItsStartHere(suspect, own, extents) ||
           (doubt.firstBytesSettle && (startStandsDespite(fit, head, suspect, headOfSuspect) ||
                                       outrunsCatalogue(suspect, head, progress))) ||
           (text &&
            showsInText(entry(suspect).name, headOfSuspect(), entry(suspect).size, clusterBytes(), *text)) ||
           isClearOf(suspect, extents, progress);
}

bool Parser::isWholeDocumentUnder(EntryId writer, const TypeCheckingSink& own, const Extents& extents) const
{
    const std::uint64_t size = own.length();
    const std::optional<std::uint64_t> first = extents.volumeOffsetOf(0);
    if (size == 0 || size > clusterBytes() || !first ||
        extents.volumeOffsetOf(size - 1) != *first + size - 1 || !own.isWholeDocument())
        return false;
    const FileData written = dataOf(writer);
    const std::uint64_t writerSize = entry(writer).size;
    return written.extents.holdsInFront(writerSize, *first) &&
           written.extents.holdsInFront(writerSize, *first + size - 1);
}

bool Parser::lostItsStartHere(EntryId other, const TypeCheckingSink& own, const Extents& extents) const
{
    const std::uint64_t size = entry(other).size;
    const std::optional<std::uint64_t> first = extents.volumeOffsetOf(0);
    if (size == 0 || !first || std::min(size, own.length()) > clusterBytes())
        return false;
    const FileData written = dataOf(other);
    if (written.extents.volumeOffsetOf(0) != first)
        return false;
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, typeHeadSize);
    return hasLostItsMarkupStart(
        entry(other).name, headOf(other),
        written.extents.readOrZeros(size - tailSize, static_cast<std::size_t>(tailSize)));
}

bool Parser::outrunsCatalogue(EntryId writer, ByteView head, Progress& progress)
{
    const std::optional<std::uint64_t> longest = longestStretchOf(writer, progress);
    // The writer's bytes at this file's first cluster would be one stretch of it.
    const ByteView firstCluster = head.sub(0, std::min<std::uint64_t>(head.size(), clusterBytes()));
    const auto zero = std::ranges::find(firstCluster, std::uint8_t{0});
    return longest && static_cast<std::uint64_t>(zero - firstCluster.begin()) > *longest;
}

std::optional<std::uint64_t> Parser::longestStretchOf(EntryId catalogue, Progress& progress)
{
    // A catalogue of more than this is read whole for no doubt.
    constexpr std::uint64_t largestRead = 64 * MiB;
    if (const auto found = catalogueStretches_.find(catalogue); found != catalogueStretches_.end())
        return found->second;
    const std::uint64_t size = entry(catalogue).size;
    std::optional<std::uint64_t> longest;
    if (size <= largestRead && beginsAsCatalogue(headOf(catalogue))) {
        FileData data = dataOf(catalogue);
        if (overwriteCheck_ && isGuessedDeleted(catalogue, ownedTenure(catalogue), data))
            data.extents = guessedReading(catalogue, *overwriteCheck_, progress).extents;
        longest = longestStretchWithoutZero(data.extents.readOrZeros(0, static_cast<std::size_t>(size)));
    }
    // What a stop cut short tells nothing, and is not kept.
    if (!progress.stopRequested())
        catalogueStretches_.emplace(catalogue, longest);
    return longest;
}

template <class WriterHead>
bool Parser::startStandsDespite(TypeFit fit, ByteView head, EntryId writer, WriterHead writerHead) const
{
    // A file that wrote over this one's first cluster from in front of it left bytes from inside itself
    // there: bytes that only the start of this file's type has, or that cannot lie inside a file of the
    // writer's type, as text cannot inside a compressed archive, show that none did.
    return fit == TypeFit::fitsStrongly ||
           (fit != TypeFit::doesNotFit && !head.empty() &&
            !mayLieInside(entry(writer).name, writerHead(), head, clusterBytes()));
}

bool Parser::startStands(EntryId file, EntryId writer, std::unordered_map<EntryId, Bytes>& heads) const
{
    const auto kept = [&](EntryId id) -> const Bytes& {
        auto [at, isNew] = heads.try_emplace(id);
        if (isNew)
            at->second = headOf(id);
        return at->second;
    };
    const Bytes& head = kept(file);
    const TypeFit fit = typeFitOf(entry(file).name, entry(file).size, head, {}).fit;
    return startStandsDespite(fit, head, writer, [&]() -> const Bytes& { return kept(writer); });
}

Bytes Parser::headOf(EntryId id) const
{
    return dataOf(id).extents.readOrZeros(0, std::min<std::uint64_t>(entry(id).size, typeHeadSize));
}

Tenure Parser::ownedTenure(EntryId id) const
{
    Tenure tenure = tenureOf(id);
    tenure.owner = id;
    return tenure;
}

const OverwriteCheck* Parser::prepareOverwriteCheck(Progress& progress)
{
    if (overwriteCheck_)
        return &*overwriteCheck_;
    const std::optional<Extents> allocated = allocatedSpace(progress);
    if (!allocated)
        return nullptr;
    OverwriteCheck check;
    check.addTableMarks(*allocated);
    hasGuessedFiles_ = false;
    for (EntryId id = rootEntry; id < entryCount() && !check.isSwamped(); ++id) {
        if (progress.stopRequested())
            return nullptr;
        const Tenure tenure = ownedTenure(id);
        hasGuessedFiles_ |= tenure.isAssumedRun;
        check.addClaim(tenure, spaceOf(id), entry(id).size);
    }
    // A deleted file's own start, where it still stands, shows that a file written in pieces around the files
    // in its way went around this one too.
    std::unordered_map<EntryId, Bytes> heads;
    check.settle([this, &heads](std::uint64_t file, std::uint64_t writer) {
        return startStands(static_cast<EntryId>(file), static_cast<EntryId>(writer), heads);
    });
    overwriteCheck_ = std::move(check);
    return &*overwriteCheck_;
}

} // namespace morvask
