#include "platform/ui/shell_icons.h"

#include "platform/ui/controls.h"

#include <QApplication>
#include <QMimeDatabase>

namespace morvask {
namespace {

QIcon iconForExtension(const QString& extension)
{
    QIcon generic = QIcon::fromTheme("text-x-generic");
    if (generic.isNull())
        return builtInIcon("file");
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile("file." + extension, QMimeDatabase::MatchExtension);
    return type.isDefault()
               ? generic
               : QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), generic));
}

} // namespace

CShellIcons::CShellIcons()
    : images_(1)
{
    // Icons must not outlive the application object.
    qAddPostRoutine([] { getSystemImageList().images_.clear(); });
}

CShellIcons& CShellIcons::getSystemImageList()
{
    static CShellIcons icons;
    return icons;
}

int CShellIcons::getFileIconIndex(const QString& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    int& index = indexByExtension_[extension];
    if (index == 0) {
        index = static_cast<int>(images_.size());
        images_.push_back({extension});
    }
    return index;
}

QIcon CShellIcons::icon(int index)
{
    Image& image = images_.at(index);
    if (image.icon.isNull())
        image.icon = index == getFolderIconIndex() ? QIcon::fromTheme("folder", builtInIcon("folder"))
                                                   : iconForExtension(image.extension);
    return image.icon;
}

} // namespace morvask
