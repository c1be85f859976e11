// What the page templates bring: a palette row per template, right after "New Notebook", and the sheet
// that saves the open page as a template.
#include "App/Operations/TemplateActions.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"
#include "App/Core/SheetHost.h"

void TemplateActions::registerWith(AppServices &services)
{
    services.commands.addPaletteRows(55, [this] { return paletteRows(); });
    services.sheets.add({.id = "templates", .title = "Save as Template"});
}
