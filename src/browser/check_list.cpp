/*
 * Keeps one flag per row and fetches the texts on demand into a small cache. A click on a row's
 * box goes through the model's `setData`, which stores the flag, works out the header's mark and
 * informs the list's listeners. A click on the header's first section takes another way: the
 * header emits a signal, and the model sets all flags at once. The flags also give the row count,
 * so rows are added or removed by resizing that vector between Qt's begin and end calls.
 */
#include "browser/check_list.h"

#include "platform/ui/controls.h"
#include "platform/ui/qt_text.h"
#include "treectrl/check_images.h"

#include <QCache>

namespace morvask {

CCheckHeadCtrl::CCheckHeadCtrl()
    : QHeaderView(Qt::Horizontal)
{
    // A header view made by hand is not clickable by default, and would then not emit
    // `sectionClicked`.
    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionClicked, this, &CCheckHeadCtrl::onItemClick);
}

void CCheckHeadCtrl::onItemClick(int section)
{
    if (section == 0)
        emit checkBoxClicked();
}

/// Gives the view the texts of only the rows that it shows, and keeps their check marks.
class CCheckListCtrl::Model final : public QAbstractTableModel {
public:
    Model(CCheckListCtrl& list, QStringList titles, RowTexts rowTexts)
        : QAbstractTableModel(&list)
        , list_(list)
        , titles_(std::move(titles))
        , rowTexts_(std::move(rowTexts))
        , checkImages_(buildCheckImages(list, list.style(), 16))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(checks_.size());
    }
    int columnCount(const QModelIndex& /*parent*/) const override { return static_cast<int>(titles_.size()); }
    bool isHeaderChecked() const { return isHeaderChecked_; }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index).setFlag(Qt::ItemIsUserCheckable, index.column() == 0);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DecorationRole && section == 0)
            return checkImages_[isHeaderChecked_ ? checkImage::checked : checkImage::unchecked];
        return orientation == Qt::Horizontal && role == Qt::DisplayRole ? titles_.value(section) : QVariant();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::CheckStateRole && index.column() == 0)
            return checks_[index.row()] ? Qt::Checked : Qt::Unchecked;
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // Texts stay here until `clear()` or until other rows push them out, so `rowTexts_` must
        // keep giving the same ones for a row. Each row costs 1 of `cachedRows`, so the one just
        // inserted is still there for the lookup below.
        if (!cachedTexts_.contains(index.row()))
            cachedTexts_.insert(index.row(), new QStringList(rowTexts_(index.row())));
        const QString text = cachedTexts_[index.row()]->value(index.column());
        return role == Qt::DisplayRole ? text : plainToolTip(text);
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole)
            return false;
        const bool checked = value.toInt() == Qt::Checked;
        checks_[index.row()] = checked;
        emit dataChanged(index, index, {role});
        // With the flags true, false, true, checking the middle row leaves no false to find, so
        // the header becomes checked; unchecking any row clears it again.
        setHeaderChecked(std::ranges::find(checks_, false) == checks_.end());
        emit list_.rowChecked(index.row(), checked);
        return true;
    }

    void toggleAll()
    {
        // The header changes first, since the rows take its new state: if only some rows are
        // checked, the header is off and a click checks the rest.
        setHeaderChecked(!isHeaderChecked_);
        checks_.assign(checks_.size(), isHeaderChecked_);
        if (!checks_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    }

    void clear()
    {
        beginResetModel();
        checks_.clear();
        // The cache goes by row number, and later rows reuse those numbers for other texts.
        cachedTexts_.clear();
        endResetModel();
    }

    void append(int count)
    {
        // Qt takes the first and last new row, both inclusive: 3 rows added to 5 are 5 to 7. A
        // count of 0 would put the last before the first, so `appendRows` keeps it out.
        beginInsertRows({}, rowCount(), rowCount() + count - 1);
        checks_.resize(checks_.size() + count);
        endInsertRows();
        setHeaderChecked(false);
    }

private:
    static constexpr int cachedRows = 512;

    void setHeaderChecked(bool checked)
    {
        isHeaderChecked_ = checked;
        emit headerDataChanged(Qt::Horizontal, 0, 0);
    }

    CCheckListCtrl& list_;
    QStringList titles_;
    RowTexts rowTexts_;
    std::vector<QPixmap> checkImages_;
    std::vector<bool> checks_;
    bool isHeaderChecked_ = false;
    mutable QCache<int, QStringList> cachedTexts_{cachedRows};
};

CCheckListCtrl::CCheckListCtrl(const QStringList& titles, RowTexts rowTexts)
    : model_(new Model(*this, titles, std::move(rowTexts)))
{
    auto* headerCtrl = new CCheckHeadCtrl;
    setHorizontalHeader(headerCtrl);
    setModel(model_);
    styleAsReport(*this);
    // The header is for the check box, not for selecting columns.
    disconnect(headerCtrl, &QHeaderView::sectionPressed, this, nullptr);
    connect(headerCtrl, &CCheckHeadCtrl::checkBoxClicked, model_, &Model::toggleAll);
}

void CCheckListCtrl::deleteAllRows()
{
    model_->clear();
}

void CCheckListCtrl::appendRows(int count)
{
    if (count > 0)
        model_->append(count);
}

bool CCheckListCtrl::isHeaderChecked() const
{
    return model_->isHeaderChecked();
}

} // namespace morvask
