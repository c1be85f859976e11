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

void AppWindows::placeOver(QWidget *window)
{
    QWidget *over = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
    if (!over || over == window || !over->isVisible())
        return;
    QRect frame(QPoint(), window->frameGeometry().size());
    frame.moveCenter(over->frameGeometry().center());
    if (const QScreen *screen = over->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), room.left(), std::max(room.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::clamp(frame.top(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height())));
    }
    window->move(frame.topLeft());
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
        placeOver(window);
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
