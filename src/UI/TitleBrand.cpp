/*
 * Shows a logo and name centred over a toolbar, as a child widget outside the toolbar's own
 * actions. Toolbar events caught by the filter queue a new placement, which centres the brand
 * again and hides it where it would touch a visible item.
 */
#include "UI/TitleBrand.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolBar>

namespace {
constexpr int kClearance = 6;
constexpr int kLogoHeight = 18;
} // namespace

TitleBrand *TitleBrand::install(QToolBar *toolbar, const ThemePalette &theme)
{
    // The toolbar is the parent and so deletes the brand.
    auto *brand = new TitleBrand(toolbar);
    brand->setTheme(theme);
    brand->show();
    brand->place();
    return brand;
}

TitleBrand::TitleBrand(QToolBar *toolbar) : QWidget(toolbar), m_toolbar(toolbar)
{
    // Clicks pass through to the toolbar beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Velt"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_logo = new QLabel(this);
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        m_logo->setPixmap(icon.pixmap(kLogoHeight, kLogoHeight));
    // A hidden label takes no room in the layout, so without an icon the name alone is centred.
    m_logo->setVisible(!icon.isNull());
    m_name = new QLabel(QStringLiteral("Velt"), this);
    QFont font = m_name->font();
    font.setBold(true);
    m_name->setFont(font);
    layout->addWidget(m_logo);
    layout->addWidget(m_name);
    toolbar->installEventFilter(this);
}

void TitleBrand::setTheme(const ThemePalette &theme)
{
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(theme.text));
    m_name->setPalette(palette);
}

void TitleBrand::place()
{
    if (!m_toolbar)
        return;
    adjustSize();
    QRect rect(QPoint(), sizeHint());
    rect.moveCenter(m_toolbar->rect().center());
    setGeometry(rect);
    bool overlap = false;
    for (QAction *action : m_toolbar->actions()) {
        const QWidget *item = m_toolbar->widgetForAction(action);
        // The clearance widens the item on both sides: one covering x 100 to 149 counts as 94 to
        // 155, so a brand starting at 155 overlaps and one at 156 does not.
        if (item && item->isVisible() && item->geometry().adjusted(-kClearance, 0, kClearance, 0).intersects(rect)) {
            overlap = true;
            break;
        }
    }
    // Decided anew each time, so the brand returns once there is room.
    setVisible(!overlap);
    raise();
}

bool TitleBrand::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest
                                 || event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved))
        // After the toolbar has laid out its items for this change.
        QTimer::singleShot(0, this, &TitleBrand::place);
    return QWidget::eventFilter(watched, event);
}
