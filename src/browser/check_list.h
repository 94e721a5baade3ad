#pragma once

#include <QHeaderView>
#include <QTableView>

#include <functional>

namespace morvask {

/// The header of a `CCheckListCtrl`, whose first section shows a check box.
class CCheckHeadCtrl final : public QHeaderView {
    Q_OBJECT

public:
    CCheckHeadCtrl();

signals:
    void checkBoxClicked();

private:
    void onItemClick(int section);
};

/// A list with a check box on every row, and one in the header that is checked when no row is unchecked.
/// It holds no texts: it asks for those of the rows that it draws.
class CCheckListCtrl final : public QTableView {
    Q_OBJECT

public:
    using RowTexts = std::function<QStringList(int row)>;

    CCheckListCtrl(const QStringList& titles, RowTexts rowTexts);

    void deleteAllRows();
    /// New rows are unchecked.
    void appendRows(int count);
    bool isHeaderChecked() const;

signals:
    /// For a row's own box only, not for the header's.
    void rowChecked(int row, bool checked);

private:
    class Model;

    Model* model_;
};

} // namespace morvask
