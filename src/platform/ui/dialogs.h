#pragma once

#include <QDialog>
#include <QMessageBox>

namespace morvask {

/// A dialog in which Enter presses no button and Escape does not close.
class KeyFilteredDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Message boxes carry the application's title. Their text is never taken for markup.
void showMessage(QWidget* owner, const QString& text, const QString& details = {});
/// With the program file's name for a title.
void showProgramMessage(QWidget* owner, const QString& text);
[[nodiscard]] bool ask(QWidget* owner, const QString& question,
                       QMessageBox::Icon icon = QMessageBox::Question);

/// What a file chooser offers: "label (pattern)".
struct FileFilter {
    QString label;
    QString pattern;
};

// Each gives an empty path when the user cancels.
[[nodiscard]] QString chooseFileToOpen(QWidget* owner, const FileFilter& filter);
/// It is left to the caller to ask about a file that exists.
[[nodiscard]] QString chooseFileToSave(QWidget* owner, const FileFilter& filter);
[[nodiscard]] QString chooseFolder(QWidget* owner);

} // namespace morvask
