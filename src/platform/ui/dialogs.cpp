#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>

namespace morvask {
namespace {

int runBox(QMessageBox& box, const QString& details = {})
{
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(details);
    return box.exec();
}

QString runChooser(QFileDialog& chooser)
{
    return chooser.exec() == QDialog::Accepted ? chooser.selectedFiles().value(0) : QString();
}

void setFilter(QFileDialog& chooser, const FileFilter& filter)
{
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setNameFilter(filter.label + " (" + filter.pattern + ")");
}

} // namespace

void KeyFilteredDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && event->key() != Qt::Key_Escape)
        QDialog::keyPressEvent(event);
}

void showMessage(QWidget* owner, const QString& text, const QString& details)
{
    QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                    owner);
    runBox(box, details);
}

void showProgramMessage(QWidget* owner, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), text, QMessageBox::Ok, owner);
    runBox(box);
}

bool ask(QWidget* owner, const QString& question, QMessageBox::Icon icon)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), question,
                    QMessageBox::Yes | QMessageBox::No, owner);
    return runBox(box) == QMessageBox::Yes;
}

QString chooseFileToOpen(QWidget* owner, const FileFilter& filter)
{
    QFileDialog chooser(owner);
    chooser.setFileMode(QFileDialog::ExistingFile);
    setFilter(chooser, filter);
    return runChooser(chooser);
}

QString chooseFileToSave(QWidget* owner, const FileFilter& filter)
{
    QFileDialog chooser(owner);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    setFilter(chooser, filter);
    return runChooser(chooser);
}

QString chooseFolder(QWidget* owner)
{
    QFileDialog chooser(owner, "Please choose a folder.");
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    return runChooser(chooser);
}

} // namespace morvask
