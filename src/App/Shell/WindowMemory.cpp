/*
 * Keeps the window's layout and the last page of each library in the preferences. Layout values
 * are read back defensively, with an empty result when nothing usable is stored. Library paths are
 * cleaned before use as keys, so rememberPage and prepareSelection agree on different spellings of
 * one folder.
 */
#include "App/Shell/WindowMemory.h"

#include "Platform/Prefs.h"

#include <QDir>

namespace {
const QString kGeometry = QStringLiteral("window.geometry");
const QString kPaneWidths = QStringLiteral("window.paneWidths");
const QString kLastPages = QStringLiteral("window.lastPageByLibrary");
const QString kLastLibrary = QStringLiteral("window.lastLibrary");
}

QByteArray WindowMemory::geometry(const Prefs &prefs)
{
    return QByteArray::fromBase64(prefs.string(kGeometry).value_or(QString()).toLatin1());
}

void WindowMemory::setGeometry(Prefs &prefs, const QByteArray &geometry)
{
    prefs.set(kGeometry, QString::fromLatin1(geometry.toBase64()));
}

QList<int> WindowMemory::paneWidths(const Prefs &prefs)
{
    QList<int> widths;
    for (const QVariant &width : prefs.object(kPaneWidths).toList()) {
        bool ok = false;
        const int value = width.toInt(&ok);
        // One bad entry discards the whole list, since the widths only make sense together: 200,
        // -1, 500 gives an empty list.
        if (!ok || value < 0)
            return {};
        widths << value;
    }
    return widths;
}

void WindowMemory::setPaneWidths(Prefs &prefs, const QList<int> &widths)
{
    QVariantList list;
    for (int width : widths)
        list << width;
    prefs.set(kPaneWidths, list);
}

void WindowMemory::rememberPage(Prefs &prefs, const QString &libraryRoot, const QString &pageID)
{
    QVariantMap pages = prefs.map(kLastPages).value_or(QVariantMap());
    const QString root = QDir::cleanPath(libraryRoot);
    // Avoids a needless write when the page is unchanged.
    if (pages.value(root).toString() == pageID)
        return;
    pages.insert(root, pageID);
    prefs.set(kLastPages, pages);
}

void WindowMemory::prepareSelection(Prefs &prefs, const QString &libraryRoot)
{
    const QString root = QDir::cleanPath(libraryRoot);
    const std::optional<QString> last = prefs.string(kLastLibrary);
    prefs.set(kLastLibrary, root);
    // On a first run or with the same library, the current selection stays. Otherwise it belongs
    // to another library and is replaced below.
    if (!last || *last == root)
        return;
    prefs.remove(QStringLiteral("sidebarSelection"));
    const QString page = prefs.map(kLastPages).value_or(QVariantMap()).value(root).toString();
    if (page.isEmpty())
        prefs.remove(QStringLiteral("selectedPage"));
    else
        prefs.set(QStringLiteral("selectedPage"), page);
}
