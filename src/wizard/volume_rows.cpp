/*
 * Backs the volume table with a vector kept in reverse of the display order, so that new volumes
 * are appended yet appear as the first rows. Reads go through at(), which counts a row from the
 * end of the vector. Both ways of changing the vector run between Qt's begin and end calls, which
 * keep attached views in step.
 */
#include "wizard/volume_rows.h"

#include "platform/ui/qt_text.h"

namespace morvask {
namespace {

constexpr std::array titles{"VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR"};

} // namespace

void VolumeRows::addOnTop(const std::vector<VolumeEntry>& volumes)
{
    if (volumes.empty())
        return;
    beginInsertRows({}, 0, static_cast<int>(volumes.size()) - 1);
    // With A and B stored and C appended, row 0 is C and row 2 is A.
    bottomUp_.insert(bottomUp_.end(), volumes.begin(), volumes.end());
    endInsertRows();
}

void VolumeRows::clear()
{
    beginResetModel();
    bottomUp_.clear();
    endResetModel();
}

int VolumeRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(bottomUp_.size());
}

int VolumeRows::columnCount(const QModelIndex& /*parent*/) const
{
    return titles.size();
}

QVariant VolumeRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    return orientation == Qt::Horizontal && role == Qt::DisplayRole ? titles.at(section) : QVariant();
}

QVariant VolumeRows::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const VolumeEntry& volume = at(index.row());
    const std::array cells{volume.volumeNumber, volume.fileSystem, volume.sizeText,
                           format(u"%lld", volume.startSector)};
    const QString text = toQString(cells.at(index.column()));
    return role == Qt::DisplayRole ? text : plainToolTip(text);
}

} // namespace morvask
