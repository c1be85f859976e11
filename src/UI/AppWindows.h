#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class SceneRegistry;

// The application's windows by identifier: each is made the first time it is asked for, from the view its
// feature registered, sized and titled from its scene in the scene registry, fitted to its screen and centred
// over the window it belongs to (its parent's, else the one that asked for it, else the main window), and
// afterwards only brought to the front where the user left it. A window asked for through the scene registry
// (a feature's command) opens the same way.
// Thread: main thread only. Failure: asking for an identifier with no view does nothing and logs one line.
class AppWindows : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;
    explicit AppWindows(const SceneRegistry &scenes, QObject *parent = nullptr);

    // The window for `id` is made by `factory` when first opened; a window that was closed and deleted is
    // made again.
    void registerWindow(const QString &id, Factory factory);
    // A window that already exists (the main window); it is titled and sized from its scene, within the room
    // its screen has.
    void adopt(const QString &id, QWidget *window);
    // The size a window asks for within `room` (a screen's area beside the desktop's panels), leaving space for
    // the frame the window manager adds, and never below `least`.
    static QSize fitted(QSize wanted, QSize least, QSize room);
    // Where a window's frame of `frame` size goes: centred over `over`'s frame, moved as little as it takes to
    // lie within `room`; a frame larger than the room keeps its top left corner in it.
    static QPoint placed(QSize frame, const QRect &over, const QRect &room);
    // Every window of the app opens this way, before it is first shown: as large as it asks within the room
    // its screen has, and centred over `over` within that room. A window the desktop places itself lands
    // wherever it puts a window without a place, often the screen's corner. Without `over` shown, nothing moves.
    static void placeOver(QWidget *window, const QWidget *over);

    // Shows the window, makes it when needed, and brings it to the front.
    QWidget *open(const QString &id);
    QWidget *window(const QString &id) const { return m_windows.value(id); }
    // Whether `open` can show a window for `id`.
    bool has(const QString &id) const { return m_factories.contains(id) || m_windows.value(id); }

    // Brings a shown, hidden or minimised window to the front.
    static void bringToFront(QWidget *window);

private:
    void applyScene(const QString &id, QWidget *window) const;
    // The window a new one opens over: its parent's, the one the user is in, else the main window.
    QWidget *owner(QWidget *window) const;

    const SceneRegistry &m_scenes;
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    QPointer<QWidget> m_main;
};
