#pragma once

#include "volume/volume_entry.h"

#include <QAbstractTableModel>

namespace morvask {

/// The rows of the volume list. It grows at the top, at the same small cost however long it is.
class VolumeRows final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    /// Each goes above the one before it.
    void addOnTop(const std::vector<VolumeEntry>& volumes);
    void clear();
    const VolumeEntry& at(int row) const { return bottomUp_[bottomUp_.size() - 1 - row]; }

    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<VolumeEntry> bottomUp_;
};

} // namespace morvask
