#include "UI/AppWindows.h"

#include "App/Core/SceneRegistry.h"
#include "UI/UILog.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

AppWindows::AppWindows(const SceneRegistry &scenes, QObject *parent) : QObject(parent), m_scenes(scenes)
{
    connect(&scenes, &SceneRegistry::openRequested, this, [this](const QString &id) { open(id); });
}

void AppWindows::applyScene(const QString &id, QWidget *window) const
{
    const std::optional<WindowScene> scene = m_scenes.scene(id);
    if (!scene)
        return;
    window->setWindowTitle(scene->title);
    if (!scene->minimumSize.isEmpty())
        window->setMinimumSize(scene->minimumSize);
    window->resize(scene->defaultSize.expandedTo(window->minimumSize()));
}

QWidget *AppWindows::owner(QWidget *window) const
{
    if (window->parentWidget())
        return window->parentWidget()->window();
    // At the start no window is active yet: the first one opens over the main window, not in a corner.
    if (QWidget *active = QApplication::activeWindow(); active && active != window)
        return active;
    return m_main;
}

QPoint AppWindows::placed(QSize frame, const QRect &over, const QRect &room)
{
    QRect placed(QPoint(), frame);
    placed.moveCenter(over.center());
    placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    return placed.topLeft();
}

void AppWindows::placeOver(QWidget *window, const QWidget *over)
{
    if (!over || over == window || !over->isVisible())
        return;
    const QScreen *screen = over->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    // A window not shown yet has no frame: it gets the one the desktop drew around the window it opens over.
    const QSize decoration = over->frameGeometry().size() - over->size();
    // The size showing it would give it, taken now so that the place is worked out for that size.
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    window->resize(fitted(window->size(), window->minimumSize(), room.size() - QSize(decoration.width(), 0)));
    window->move(placed(window->size() + decoration, over->frameGeometry(), room));
}

void AppWindows::registerWindow(const QString &id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

QSize AppWindows::fitted(QSize wanted, QSize least, QSize room)
{
    // The title bar, which the window's own size leaves out (side borders are a pixel or two).
    const QSize frame(0, 48);
    return wanted.boundedTo(room - frame).expandedTo(least);
}

void AppWindows::adopt(const QString &id, QWidget *window)
{
    applyScene(id, window);
    m_main = window;
    // The main window's first size is a large screen's; a laptop's screen would cut its bottom off.
    if (const QScreen *screen = window->screen())
        window->resize(fitted(window->size(), window->minimumSize(), screen->availableGeometry().size()));
    m_windows.insert(id, window);
}

QWidget *AppWindows::open(const QString &id)
{
    QWidget *window = m_windows.value(id);
    if (!window) {
        const auto factory = m_factories.constFind(id);
        if (factory == m_factories.constEnd()) {
            qCWarning(lcUI) << "No window is registered as" << id;
            return nullptr;
        }
        window = (*factory)();
        if (!window)
            return nullptr;
        applyScene(id, window);
        placeOver(window, owner(window));
        m_windows.insert(id, window);
    }
    bringToFront(window);
    return window;
}

void AppWindows::bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}
