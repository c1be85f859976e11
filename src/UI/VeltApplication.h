#pragma once

#include "App/Shell/LaunchOptions.h"
#include "App/Shell/VeltMigration.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class AIFeatures;
class AppModel;
class AppWindows;
class CaretRest;
class DesktopColorScheme;
class DesktopMotion;
class EditorBridge;
class MainWindow;
class NetworkTransport;
class Prefs;
class QuitSequence;
class QWidget;
class SingleInstance;
class StartRoutine;
class ViewHost;

// The application: owns the model, the AI features, the windows, the start and the quit, and wires what
// the desktop brings to them (its light or dark look, its handlers for files and links, the signals and the
// session's end that quit, the links a later start hands over). `main` makes it once the editor exists and
// hands it the editor page: its bridge, and its web view as a plain widget, since this layer never links the
// web engine.
// Thread: main thread only. Failure: none of its own; the model reports what fails, and a quit always ends.
class VeltApplication : public QObject {
    Q_OBJECT
public:
    struct Launch {
        LaunchOptions options;
        std::optional<VeltMigration::LaunchResult> migration;
        QString root; // the library folder, which exists
    };

    // The application's names, its desktop entry and its style; before the first window.
    static void prepare();

    // `editor` and `editorView` must outlive the application object.
    VeltApplication(Launch launch, Prefs &prefs, EditorBridge *editor, QWidget *editorView, SingleInstance &instance,
                    QObject *parent = nullptr);
    ~VeltApplication() override;

    AppModel &model() const { return *m_model; }
    MainWindow &mainWindow() const { return *m_window; }

    // Runs the event loop; the settings' last changes are on disk when it returns.
    int exec();

private:
    void followTheDesktopsLook(bool desktopLooksDark);
    void openWhatThePagesAskFor();
    void quitTheOneWay();
    void startOnceShown();
    void takeLaterStarts(SingleInstance &instance);
    void openLinks(const QStringList &links);

    const Launch m_launch;
    Prefs &m_prefs;
    // Declared in building order, so that they go in the reverse one.
    std::unique_ptr<DesktopColorScheme> m_desktop;
    std::unique_ptr<DesktopMotion> m_motion;
    std::unique_ptr<NetworkTransport> m_transport;
    std::unique_ptr<AppModel> m_model;
    std::unique_ptr<AIFeatures> m_ai;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ViewHost> m_host;
    std::unique_ptr<QuitSequence> m_quit;
    std::unique_ptr<StartRoutine> m_start;
    std::unique_ptr<CaretRest> m_caretRest;
};
