// The export commands of the File menu's "Export Page", "Export Section" and "Export Notebook" submenus (the
// page's five are palette rows too): one per format, in the formats' order, each for what is selected.
#include "App/Operations/Export/Exporter.h"

#include "App/Core/AppServices.h"
#include "App/Core/CommandRegistry.h"

void Exporter::registerWith(AppServices &services)
{
    struct Target {
        ExportTarget::Kind kind;
        const char *word;
        const char *submenu;
        int order; // of the submenu in the File menu, after "Bring Your Notes…"
        CommandRule enabledWhen;
    };
    const Target targets[] = {{ExportTarget::Kind::page, "page", "Export Page", 310, Enabled::withSelectedPage},
                              {ExportTarget::Kind::section, "section", "Export Section", 320, Enabled::withSelectedSection},
                              {ExportTarget::Kind::notebook, "notebook", "Export Notebook", 330, Enabled::withSelectedNotebook}};
    for (const Target &target : targets) {
        const bool page = target.kind == ExportTarget::Kind::page;
        int index = 0;
        for (const ExportFormat format : ExportFormats::all()) {
            const QString title = ExportFormats::label(format) + u'\u2026';
            services.commands.add({.id = QStringLiteral("export.") + QLatin1String(target.word) + u'.' + ExportFormats::raw(format),
                                   .title = title,
                                   .place = {QStringLiteral("File"), QLatin1String(target.submenu), target.order + index},
                                   .paletteRank = page ? 330 + 10 * index : -1,
                                   .paletteTitle = page ? QStringLiteral("Export Page as ") + title : QString(),
                                   .enabledWhen = target.enabledWhen,
                                   .run = [this, kind = target.kind, format] {
                                       if (const std::optional<ExportTarget> target = selected(kind))
                                           exportInteractively(*target, format);
                                   }});
            ++index;
        }
    }
}
