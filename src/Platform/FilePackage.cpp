/*
 * Decides from a folder's name alone whether it is a package: it cuts the last component out of
 * the path, takes what follows its last dot and looks that up in a fixed set.
 */
#include "Platform/FilePackage.h"

#include <QSet>

namespace FilePackage {

bool isPackage(const QString &folderPath)
{
    // Entries must be lower case, because the extension is lowered before the lookup.
    static const QSet<QString> extensions = {
        QStringLiteral("app"),       QStringLiteral("appex"),     QStringLiteral("bundle"),
        QStringLiteral("framework"), QStringLiteral("plugin"),    QStringLiteral("kext"),
        QStringLiteral("rtfd"),      QStringLiteral("pages"),     QStringLiteral("numbers"),
        QStringLiteral("key"),       QStringLiteral("photoslibrary"), QStringLiteral("musiclibrary"),
        QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("playground"),
        QStringLiteral("pkg"),       QStringLiteral("mpkg"),      QStringLiteral("scptd"),
        QStringLiteral("qlgenerator"), QStringLiteral("mdimporter"), QStringLiteral("prefpane"),
        QStringLiteral("saver"),     QStringLiteral("wdgt"),      QStringLiteral("xpc"),
        QStringLiteral("dsym"),      QStringLiteral("band"),      QStringLiteral("logicx"),
        QStringLiteral("imovielibrary"), QStringLiteral("fcpbundle"), QStringLiteral("lpdf"),
        QStringLiteral("sparsebundle"), QStringLiteral("nib"),    QStringLiteral("mlmodelc"),
    };

    qsizetype end = folderPath.size();
    // Trailing slashes are skipped, though a lone "/" stays. For "/a/Foo.App//" end drops from 12
    // to 10, slash is 2, the name is "Foo.App" and the lookup is for "app".
    while (end > 1 && folderPath[end - 1] == u'/')
        --end;
    const qsizetype slash = folderPath.lastIndexOf(u'/', end - 1);
    const QStringView name = QStringView(folderPath).mid(slash + 1, end - slash - 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot marks a hidden name, not an extension, so ".app" is no package; neither is a
    // name ending in its dot.
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    return extensions.contains(name.mid(dot + 1).toString().toLower());
}

} // namespace FilePackage
