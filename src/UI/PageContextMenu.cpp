/*
 * Turns a list of entry descriptions into menu items, with one static function that fills the top
 * menu and calls itself for submenus. Choosers are handed that function too, so that their entries
 * can be drawn the same way. Each action carries its own copy of the entry's callback.
 */
#include "UI/PageContextMenu.h"

#include "App/Core/NamedColors.h"
#include "UI/MoveToChooser.h"

#include <QPainter>
#include <QPixmap>

namespace {
// An unknown colour name gives a fully transparent icon. The painter's scope ends before the icon
// is made, so painting is finished by then.
QIcon swatch(const QString &name)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    if (const auto rgb = NamedColors::color(name)) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgb(*rgb));
        painter.drawEllipse(pixmap.rect().adjusted(1, 1, -1, -1));
    }
    return QIcon(pixmap);
}
} // namespace

PageContextMenu::PageContextMenu(const QList<PageMenuEntry> &entries, QWidget *parent) : QMenu(parent)
{
    fill(this, entries);
}

void PageContextMenu::fill(QMenu *menu, const QList<PageMenuEntry> &entries)
{
    for (const PageMenuEntry &entry : entries) {
        switch (entry.kind) {
        case PageMenuEntry::Kind::divider:
            menu->addSeparator();
            break;
        case PageMenuEntry::Kind::submenu:
            fill(menu->addMenu(entry.title), entry.children);
            break;
        case PageMenuEntry::Kind::chooser:
            MoveToChooser::addTo(menu, entry, &PageContextMenu::fill);
            break;
        case PageMenuEntry::Kind::groupTitle: {
            // A heading rather than a section: not every style draws a section's text.
            QAction *title = menu->addAction(entry.title);
            title->setEnabled(false);
            QFont font = title->font();
            font.setBold(true);
            title->setFont(font);
            break;
        }
        case PageMenuEntry::Kind::action: {
            QAction *action = menu->addAction(entry.title);
            action->setEnabled(entry.enabled);
            if (entry.colorName)
                action->setIcon(swatch(*entry.colorName));
            // Comes after the swatch, so a destructive entry with a colour shows the bin.
            if (entry.destructive)
                action->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
            // Copied, because the entries may be gone when the user clicks.
            QObject::connect(action, &QAction::triggered, menu, [run = entry.run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

// Skips entries that open a submenu. Titles need not be unique: the first match wins, and group
// headings count as well.
QAction *PageContextMenu::action(const QString &title) const
{
    for (QAction *action : findChildren<QAction *>())
        if (action->text() == title && !action->menu())
            return action;
    return nullptr;
}
