/*
 * Registers two sheets and the commands that open them. A command only requests a sheet by name,
 * and the factory stored under the same name builds the widget, so the names on both sides must
 * match. The factories and commands keep a reference to the model, which must outlive them.
 */
#include "UI/Onboarding/TourViews.h"

#include "AI/AIFeatures.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SheetHost.h"
#include "App/Core/WindowState.h"
#include "App/Library/LibrarySession.h"
#include "App/Shell/AppModel.h"
#include "Storage/LibraryStore.h"
#include "UI/MainWindow.h"
#include "UI/Onboarding/ShortcutsView.h"
#include "UI/Onboarding/TourView.h"
#include "UI/ViewHost.h"

namespace TourViews {

void install(ViewHost &host, AppModel &model, AIFeatures &)
{
    // Lives with the window: the Connect-AI window opens after the tour's sheet is gone.
    auto *finisher = new TourFinisher(model.prefs(), model.clock(), model.scenes(), &host.window());
    // The steps are made inside the factory, so each new tour sheet picks up the library location
    // and chords of that moment.
    host.addSheetView(QStringLiteral("tour"), [&model, finisher](QWidget *parent) {
        return new TourView({.steps = Tour::steps(model.library().store().root(), model.commands()),
                             .palette = model.window().palette(),
                             .finisher = *finisher,
                             .libraryIsEmpty = [&model] { return model.library().snapshot().notebooks.isEmpty(); },
                             .createSampleNotebook = [&model] { model.createSampleNotebook(); }},
                            parent);
    });
    host.addSheetView(QStringLiteral("shortcuts"), [&model](QWidget *parent) {
        return new ShortcutsView(model.commands(), model.window().palette(), parent);
    });

    // The returned function keeps only the pointer to the name, so pass string literals, which
    // live as long as the program.
    const auto request = [&model](const char *sheet) {
        return [&model, sheet] { model.sheets().request(QString::fromLatin1(sheet)); };
    };
    // The planned entries give these their titles, chords and places.
    model.commands().add({.id = QStringLiteral("view.tour"), .run = request("tour")});
    model.commands().add({.id = QStringLiteral("help.tour"), .run = request("tour")});
    model.commands().add({.id = QStringLiteral("view.shortcuts"), .run = request("shortcuts")});
}

} // namespace TourViews
