/*
 * Drives a shown CCheckTreeCtrl with calls and simulated mouse and key events, then compares its
 * checks, folding, widths and pixels with what a user should see. The tests share a fixture that
 * builds a tree of four items, so a count of 4 means the whole tree. googletest makes a new
 * fixture object for each test, so no check, scroll position or item passes from one to the next.
 */
#include "treectrl/check_images.h"
#include "treectrl/check_tree.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace morvask {
namespace {

class CheckTree : public testing::Test {
protected:
    void SetUp() override
    {
        tree.setSmartCheck(true);
        root = tree.InsertItem({"root"});
        folder = tree.InsertItem({"folder"}, root);
        first = tree.InsertItem({"first"}, folder);
        second = tree.InsertItem({"second"}, folder);
        tree.show();
    }

    // Looked up afresh on each call, because a QModelIndex must not be kept across changes to the
    // model.
    QModelIndex rootIndex() const { return tree.model()->index(0, 0); }
    int rootState() const { return rootIndex().data(Qt::CheckStateRole).toInt(); }

    CCheckTreeCtrl tree;
    TreeItem root = nullptr;
    TreeItem folder = nullptr;
    TreeItem first = nullptr;
    TreeItem second = nullptr;
};

TEST_F(CheckTree, ChecksTravelDownAndUp)
{
    tree.SetCheck(folder, true);
    EXPECT_EQ(tree.GetCheckedCount(), 4);
    EXPECT_EQ(rootState(), Qt::Checked);

    tree.SetCheck(first, false);
    // Only `second` counts: with one of two children checked, the folder is partial, and so is the
    // root, and partial items are not counted.
    EXPECT_EQ(tree.GetCheckedCount(), 1);
    EXPECT_EQ(rootState(), Qt::PartiallyChecked);

    tree.DeleteItem(first);
    EXPECT_EQ(tree.GetCheckedCount(), 3);

    // The new items arrive unchecked beside a checked one, which turns folder and root partial.
    // The later 100'003 are these items with root, folder and second.
    tree.InsertItems(std::vector<NewTreeItem>(100'000), folder);
    EXPECT_EQ(rootState(), Qt::PartiallyChecked);
    tree.SetCheck(root, true);
    EXPECT_EQ(tree.GetCheckedCount(), 100'003);

    tree.DeleteItem(folder);
    tree.SetCheck(root, false);
    EXPECT_EQ(tree.GetCheckedCount(), 0);
}

TEST_F(CheckTree, OnlyAClickOnTheLabelIsReportedAsOne)
{
    const QSignalSpy labels(&tree, &CCheckTreeCtrl::labelClicked);
    const auto [checkBox, image, label] = tree.rectsOf(rootIndex());
    for (const QRect& piece : {checkBox, image, label})
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, piece.center());
    QTest::mouseClick(tree.viewport(), Qt::RightButton, {}, label.center());
    EXPECT_EQ(labels.count(), 1);
    // The click on the box checked the root and with it the three items below. One more toggle, by
    // the image or the label, would bring the count down to 0.
    EXPECT_EQ(tree.GetCheckedCount(), 4);
}

TEST_F(CheckTree, ABoxTogglesOnceOnAClickOnItAndADoubleClickOpensItsFolder)
{
    tree.expand(rootIndex());
    const QModelIndex folderIndex = tree.model()->index(0, 0, rootIndex());
    const QPoint box = tree.rectsOf(folderIndex).checkBox.center();
    const QSignalSpy doubleClicks(&tree, &CCheckTreeCtrl::itemDoubleClicked);
    // What a window system sends for a double-click.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, box);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, box);
    // The folder starts unchecked, so a second toggle, by the double-click or its release, would
    // leave it unchecked here.
    EXPECT_TRUE(CCheckTreeCtrl::GetCheck(folder));
    EXPECT_TRUE(tree.isExpanded(folderIndex));
    EXPECT_EQ(doubleClicks.count(), 1);

    // A press on the box that ends elsewhere on the row is no click on it.
    const bool checked = CCheckTreeCtrl::GetCheck(folder);
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, box);
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, tree.rectsOf(folderIndex).label.center());
    EXPECT_EQ(CCheckTreeCtrl::GetCheck(folder), checked);
}

TEST_F(CheckTree, KeysCheckAndOpen)
{
    tree.setCurrentIndex(rootIndex());
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(CCheckTreeCtrl::GetCheck(second));
    QTest::keyClick(&tree, Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_TRUE(tree.isExpanded(tree.model()->index(0, 0, rootIndex())));
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_FALSE(tree.isExpanded(rootIndex()));

    // Also when the tree is scrolled sideways.
    tree.InsertItem({QString(200, 'w')}, first);
    tree.resize(200, 200);
    tree.expandAll();
    const QModelIndex folderIndex = tree.model()->index(0, 0, rootIndex());
    tree.setCurrentIndex(folderIndex);
    // A plain QTreeView folds a branch on the left arrow only while it stands at its left edge,
    // and otherwise scrolls. The long name and the narrow window make room to scroll, so this
    // moves the view away from that edge.
    tree.horizontalScrollBar()->setValue(tree.horizontalScrollBar()->maximum());
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_FALSE(tree.isExpanded(folderIndex));
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_TRUE(tree.isExpanded(folderIndex));
    EXPECT_EQ(tree.currentIndex(), folderIndex);
}

TEST_F(CheckTree, ItsWidthCoversEveryOpenRowThatHasBeenInSightAndItMeasuresNoOther)
{
    // Far more rows than show, with the longest name among them, so that it passes every edge.
    std::vector<NewTreeItem> names(60, {"short"});
    names[30].text = QString(120, 'w');
    tree.InsertItems(names, second);
    tree.InsertItem({"inner"}, first);
    tree.expandAll();
    tree.resize(300, 200);
    QCoreApplication::processEvents();
    const std::vector<TreeItemData*>& rows = second->children;
    // Zero marks a row not yet measured. The open rows count from 0 as root, folder, first, inner,
    // second and then the names, so the long one is row 35, far below a window 200 pixels high.
    EXPECT_EQ(rows[30]->measuredIn, 0U);
    EXPECT_EQ(rows.back()->measuredIn, 0U);

    const QModelIndex longest =
        tree.model()->index(30, 0, tree.model()->index(1, 0, tree.model()->index(0, 0, rootIndex())));
    const auto reachable = [this] {
        return tree.horizontalScrollBar()->maximum() + tree.viewport()->width();
    };
    const auto scrollTo = [this](int top) {
        tree.verticalScrollBar()->setValue(top);
        QCoreApplication::processEvents();
    };
    int top = 0;
    // Goes down one step at a time until the long row has just come up over the bottom edge, since
    // a jump would miss the moment it is first seen.
    for (; tree.visualRect(longest).bottom() >= tree.viewport()->height(); ++top)
        scrollTo(top);
    // The scroll value is added back, because rectsOf() gives viewport coordinates, which move as
    // the view scrolls sideways.
    const int end = tree.rectsOf(longest).label.right() + tree.horizontalScrollBar()->value();
    // From the bottom edge to the top and back, all shown, and scroll bars that came with it stay.
    for (const int step : {1, -1}) {
        for (; top >= 0 && top <= tree.verticalScrollBar()->maximum(); top += step) {
            scrollTo(top);
            ASSERT_GE(tree.columnWidth(0), end) << top;
            ASSERT_GE(reachable(), end) << top;
            ASSERT_GT(tree.horizontalScrollBar()->maximum(), 0) << top;
        }
        // The loop ends one step out of range, so this returns to the last valid position, where
        // the way back starts.
        top -= step;
    }

    // Closing another folder keeps what has been in sight, and closing the widest row's measures no new row.
    tree.InsertItems(std::vector<NewTreeItem>(100, {"unseen"}), root);
    tree.collapse(longest.parent().siblingAtRow(0));
    QCoreApplication::processEvents();
    EXPECT_GE(tree.columnWidth(0), end);
    tree.collapse(longest.parent());
    QCoreApplication::processEvents();
    EXPECT_LT(tree.columnWidth(0), end);
    // The two are equal only when the sideways scroll range is zero, so nothing of the wide row's
    // extent is left.
    EXPECT_EQ(reachable(), tree.viewport()->width());
    EXPECT_EQ(root->children.back()->measuredIn, 0U);
}

TEST_F(CheckTree, TheSelectedRowStaysInSightWhenAScrollBarComes)
{
    tree.InsertItems(std::vector<NewTreeItem>(40, {"short"}), root);
    tree.expandAll();
    tree.resize(300, 200);
    const QModelIndex selected = tree.model()->index(30, 0, rootIndex());
    tree.setCurrentIndex(selected);
    QCoreApplication::processEvents();
    ASSERT_EQ(tree.horizontalScrollBar()->maximum(), 0);
    // The selected row must lie at the very bottom of the view, or a new scroll bar would not
    // cover it and the test would prove nothing.
    ASSERT_GT(tree.visualRect(selected).bottom(),
              tree.viewport()->height() - tree.visualRect(selected).height());

    // A row in sight that gets a longer name.
    tree.SetItemText(root, QString(200, 'w'));
    QCoreApplication::processEvents();
    EXPECT_GT(tree.horizontalScrollBar()->maximum(), 0);
    EXPECT_LT(tree.visualRect(selected).bottom(), tree.viewport()->height());
}

TEST_F(CheckTree, DrawsAnItemRedUnlessItIsSelected)
{
    const auto showsRed = [this] {
        const QImage label = tree.viewport()->grab(tree.rectsOf(rootIndex()).label).toImage();
        // One counter walks the image row by row: with a width of 40, pixel 85 is column 5 of row
        // 2.
        for (int pixel = 0; pixel < label.width() * label.height(); ++pixel) {
            if (const QColor color = label.pixelColor(pixel % label.width(), pixel / label.width());
                color.red() > 200 && color.green() < 80)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(showsRed());
    tree.SetItemTextColor(root);
    EXPECT_TRUE(showsRed());
    tree.setCurrentIndex(rootIndex());
    EXPECT_FALSE(showsRed());
}

TEST_F(CheckTree, ItsThreeStatesLookDifferentWithAndWithoutAStyle)
{
    for (const QStyle* style : {tree.style(), static_cast<QStyle*>(nullptr)}) {
        const std::vector<QPixmap> images = buildCheckImages(tree, style, 16);
        ASSERT_EQ(images.size(), 17U);
        // The remainder closes the ring: image 0 is compared with 1, and image 3 with 0.
        for (int image = 0; image <= checkImage::triState; ++image)
            EXPECT_NE(images[image].toImage(), images[(image + 1) % 4].toImage()) << image;
    }
}

} // namespace
} // namespace morvask
