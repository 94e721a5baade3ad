#pragma once

// The controls that the pages are built from. `name` is always the object name.

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace morvask {

/// One of the built-in pictures.
QIcon builtInIcon(const QString& picture);

template <class Control, class... Arguments>
Control* named(const QString& name, Arguments&&... arguments)
{
    auto* control = new Control(std::forward<Arguments>(arguments)...);
    control->setObjectName(name);
    return control;
}

QPushButton* plainButton(const QString& name, const QString& text);
/// The "..." beside a path.
QPushButton* browseButton(const QString& name);
/// Shows the built-in picture of the same name.
QPushButton* imageButton(const QString& name, const QString& text, const QString& toolTip);
QLineEdit* digitsEdit(const QString& name, const QString& text = {});
QValidator* digitsValidator(QObject* parent);
/// The number that an edit's text begins with.
std::uint64_t numberIn(const QString& text);

/// Stands for the free room in a `row`.
inline constexpr QWidget* stretch = nullptr;
QHBoxLayout* row(std::initializer_list<QWidget*> widgets);

void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled);
void setAllVisible(std::initializer_list<QWidget*> widgets, bool visible);

/// Makes a table look like a list in report view: whole rows, grid lines, no editing.
void styleAsReport(QTableView& table);

/// A line of plain text that is shortened in its middle rather than widening the window.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {});

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace morvask
