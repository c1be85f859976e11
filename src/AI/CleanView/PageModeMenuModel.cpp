#include "AI/CleanView/PageModeMenuModel.h"

#include "AI/Proactive/PassPrompts.h"
#include "AI/Proactive/ProactiveEngine.h"
#include "Advice/Methodology.h"
#include "Storage/LibrarySnapshot.h"

namespace {

const QList<NoteMode> &detectableModes()
{
    static const QList<NoteMode> modes{NoteMode::general, NoteMode::meeting, NoteMode::sales, NoteMode::research,
                                       NoteMode::build};
    return modes;
}

const QList<NoteMode> &meetingTemplateModes()
{
    static const QList<NoteMode> modes{NoteMode::discovery, NoteMode::demo, NoteMode::qbr, NoteMode::oneOnOne};
    return modes;
}

} // namespace

PageModeSources PageModeSources::read(ProactiveEngine &engine, const LibrarySnapshot &snapshot, const PageInfo &page)
{
    PageModeSources sources;
    sources.own = PassPrompts::pageNoteMode(page.mode);
    if (const std::optional<NotebookInfo> notebook = snapshot.notebook(page.sectionID))
        sources.notebook = PassPrompts::pageNoteMode(notebook->meta.map.raw(u"mode"));
    if (const std::optional<PageAdvice> advice = engine.loadAdvice(page.id))
        sources.detected = advice->mode;
    if (const std::optional<Methodology> methodology = engine.methodology(page.id))
        sources.methodology = methodology->mode;
    return sources;
}

QString methodologyName(NoteMode mode) { return Methodology{.mode = mode, .elements = {}}.name(); }

QString pageModeTitle(const PageModeSources &sources)
{
    QString title;
    if (sources.own)
        title = label(*sources.own);
    else if (sources.notebook)
        title = label(*sources.notebook) + QStringLiteral(" (notebook)");
    else if (sources.detected)
        title = label(*sources.detected) + QStringLiteral(" (detected)");
    else
        title = QStringLiteral("Mode: Auto");
    if (sources.methodology)
        title += QStringLiteral(" · ") + methodologyName(*sources.methodology);
    return title;
}

PageModeMenuModel pageModeMenu(const PageModeSources &sources, const std::optional<QString> &notebookID)
{
    PageModeMenuModel menu;
    menu.title = pageModeTitle(sources);
    menu.icon = icon(sources.own.value_or(sources.notebook.value_or(sources.detected.value_or(NoteMode::general))));
    const QString check = QStringLiteral("checkmark");
    menu.detect = {std::nullopt, QStringLiteral("Detect Automatically"), sources.own ? QString() : check};
    // Only the page's own choice is checked: where a notebook's or a detected type comes from, the title says.
    const auto row = [&](NoteMode mode) -> PageModeMenuModel::Row {
        return {mode, label(mode), sources.own == mode ? check : icon(mode)};
    };
    for (const NoteMode mode : allNoteModes()) {
        if (detectableModes().contains(mode))
            menu.detectable.append(row(mode));
        else if (meetingTemplateModes().contains(mode))
            menu.meetingTemplates.append(row(mode));
        else
            menu.packs.append(row(mode));
    }
    menu.notebookID = notebookID;
    return menu;
}
