#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// One of the application's windows: its identifier, its title and its sizes.
struct WindowScene {
    QString id;
    QString title;
    QSize defaultSize;
    QSize minimumSize; // empty: the content's own minimum
    bool operator==(const WindowScene &) const = default;
};

// The application's windows by identifier, each registered by the feature it belongs to ("main" by the
// shell, "bring-notes" by the import); the window layer makes each from its registered view when it is first
// asked for. Thread: main thread only. Failure: none; an unknown identifier finds nothing.
class SceneRegistry {
public:
    // Registers the scene, or replaces the one of that identifier in its place.
    void add(const WindowScene &scene);
    std::optional<WindowScene> scene(const QString &id) const;

private:
    QList<WindowScene> m_scenes;
};
