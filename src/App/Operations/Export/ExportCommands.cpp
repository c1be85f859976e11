// The export commands of the File menu's "Export Page", "Export Section" and "Export Notebook" submenus (the
// page's five are palette rows too): one per format, in the formats' order, each for what is selected.
#include "App/Operations/Export/Exporter.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void Exporter::registerWith(AppServices &services)
{
    const std::pair<ExportTarget::Kind, const char *> targets[] = {{ExportTarget::Kind::page, "page"},
                                                                   {ExportTarget::Kind::section, "section"},
                                                                   {ExportTarget::Kind::notebook, "notebook"}};
    for (const auto &[kind, word] : targets) {
        for (const ExportFormat format : ExportFormats::all()) {
            services.commands.add({.id = QStringLiteral("export.") + QLatin1String(word) + u'.' + ExportFormats::raw(format),
                                   .title = ExportFormats::label(format) + u'\u2026',
                                   .run = [this, kind, format] {
                                       if (const std::optional<ExportTarget> target = selected(kind))
                                           exportInteractively(*target, format);
                                   }});
        }
    }
}
