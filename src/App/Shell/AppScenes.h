#pragma once

#include "App/Shell/VeltMigration.h"

#include <QString>

#include <optional>

struct AppServices;
class AppModel;
struct LaunchOptions;

// The main window's scene and what happens around it: the main window opens at launch, the other windows
// (registered by their features in the scene registry) when a feature asks for them.
namespace AppScenes {

inline const QString mainWindow = QStringLiteral("main");

// The main window's scene: "Velt", 1400 × 880, never narrower than 910 × 560.
void registerWith(AppServices &services);

// What the main window does once it has appeared: shows what the launch migration said (an alert when a move
// failed, else the status line) and makes the sample notebook for "--sample" once the library has loaded, or
// says in the status line why it did not.
// Thread: main thread only. Failure: none.
void mainWindowAppeared(AppModel &model, const std::optional<VeltMigration::LaunchResult> &migration,
                        const LaunchOptions &options);

// A later start asked for another library than the one open: the running Velt keeps its library and says
// so in the status line. Nothing when it asked for none or for this one.
std::optional<QString> libraryOfLaterStart(const LaunchOptions &later, const QString &openRoot);

// The status line's sentence for "--sample" on a library that already has notebooks.
QString sampleSkipped();

} // namespace AppScenes
