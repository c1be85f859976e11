// What the OneNote import brings: its sheet, opened from Settings ▸ Import's button alone (the palette's list
// of commands is fixed and holds no import), and the quit step that ends a run.
#include "App/Operations/OneNote/OneNoteImportController.h"

#include "App/Core/AppServices.h"
#include "App/Core/Lifecycle.h"
#include "App/Core/SheetHost.h"

void OneNoteImportController::registerWith(AppServices &services)
{
    services.sheets.add({.id = sheetID(), .title = QStringLiteral("Import from OneNote")});
    // A run stops at its next step and keeps what it wrote for the next one; its state and report are
    // saved on the way out.
    constexpr std::chrono::milliseconds bound = std::chrono::seconds(3);
    services.lifecycle.addQuitStep(
        QStringLiteral("OneNote import"),
        [this] {
            stopTask();
            stopImport();
            return whenImportEnded();
        },
        bound);
}
