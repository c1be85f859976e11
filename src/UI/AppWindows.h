#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// The application's windows by identifier (AppScenes): each is made the first time it is asked for, sized
// and titled from its scene, and afterwards only brought to the front. Main thread only; asking for an
// identifier nobody registered does nothing and logs one line.
class AppWindows : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget *()>;
    using QObject::QObject;

    // The window for `id` is made by `factory` when first opened; a window that was closed and deleted is
    // made again.
    void registerWindow(const QString &id, Factory factory);
    // A window that already exists (the main window); it is titled and sized from its scene.
    void adopt(const QString &id, QWidget *window);

    // Shows the window, makes it when needed, and brings it to the front.
    QWidget *open(const QString &id);
    QWidget *window(const QString &id) const { return m_windows.value(id); }

    // Brings a shown, hidden or minimised window to the front.
    static void bringToFront(QWidget *window);

private:
    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
};
