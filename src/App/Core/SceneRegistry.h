#pragma once

#include <QList>
#include <QObject>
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
// asked for, and a feature's command asks for it here, since the model knows no windows.
// Thread: main thread only. Failure: none; an unknown identifier finds nothing.
class SceneRegistry : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers the scene, or replaces the one of that identifier in its place.
    void add(const WindowScene &scene);
    std::optional<WindowScene> scene(const QString &id) const;

    // Asks the window layer to show the scene's window and bring it to the front.
    void open(const QString &id) { Q_EMIT openRequested(id); }

Q_SIGNALS:
    void openRequested(const QString &id);

private:
    QList<WindowScene> m_scenes;
};
