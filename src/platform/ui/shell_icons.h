#pragma once

#include <QHash>
#include <QIcon>

#include <vector>

namespace morvask {

/// The icons of folders and of files by their extension, from the desktop's theme where there is one.
/// Items keep only an index; the icon itself is looked up when it is first drawn.
class CShellIcons {
public:
    static CShellIcons& getSystemImageList();

    static int getFolderIconIndex() { return 0; }
    int getFileIconIndex(const QString& name);
    QIcon icon(int index);

private:
    /// One icon of the list, and the extension that it was made for.
    struct Image {
        QString extension;
        QIcon icon = {};
    };

    CShellIcons();

    std::vector<Image> images_;
    QHash<QString, int> indexByExtension_;
};

} // namespace morvask
