#include "UI/AppWindows.h"

#include "App/Core/SceneRegistry.h"
#include "UI/UILog.h"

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

void AppWindows::registerWindow(const QString &id, Factory factory)
{
    m_factories.insert(id, std::move(factory));
}

void AppWindows::adopt(const QString &id, QWidget *window)
{
    applyScene(id, window);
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
