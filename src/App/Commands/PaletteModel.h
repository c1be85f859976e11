#pragma once

#include "App/Commands/FuzzyMatch.h"
#include "App/Core/PaletteItem.h"
#include "Platform/Clock.h"
#include "Platform/LatestRequest.h"
#include "Storage/LibraryModel.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <memory>

struct AppServices;
class CommandRegistry;
class EditorSession;
class LibrarySession;
class LibrarySnapshot;
class Messages;
class Selection;

// The command palette's headless side: whether it shows, its commands, and the ranked rows for a query over
// every page, section, notebook and command. The titles are split and lower-cased once per library version,
// so a keystroke only walks prepared lists; a second after the library changes they are prepared on a pool
// thread from a copy, so the first keystroke after a load doesn't pay for 20,000 titles.
// Thread: main thread only (the pool thread sees only its own copy). Failure: none; an item's action reports
// through the operation it calls.
class PaletteModel : public QObject {
    Q_OBJECT
public:
    PaletteModel(LibrarySession &library, Selection &selection, EditorSession &editor, CommandRegistry &commands,
                 Messages &messages, Clock &clock, QObject *parent = nullptr);
    ~PaletteModel() override;

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    // Built afresh on every call, so titles that follow the state are current.
    QList<PaletteItem> paletteCommands() const;
    // The rows for the query: pages, sections, notebooks and commands by score (the most recently modified
    // pages for an empty query), at most `limit`, then for a non-empty query the full-text search row and the
    // registry's query rows.
    QList<PaletteItem> paletteResults(const QString &query, int limit) const;

    static QString sectionSubtitle(const QString &notebookTitle, qsizetype pageCount);

    // Prepares the current library's titles on a pool thread; a keystroke before it ends prepares them itself.
    // Ends its future on the main thread with whether its work was taken (false when the library moved on or
    // a keystroke was first).
    QFuture<bool> prepareInBackground();

Q_SIGNALS:
    void shownChanged();

private:
    struct Cache;
    void prepare() const;
    static void fill(Cache &cache, const LibrarySnapshot &library, int version);
    void expand(const QString &id);
    PaletteItem pageItem(const PageInfo &page) const;
    PaletteItem sectionItem(const SectionInfo &section) const;
    PaletteItem notebookItem(const NotebookInfo &notebook) const;
    PaletteItem searchItem(const QString &query) const;

    LibrarySession &m_library;
    Selection &m_selection;
    EditorSession &m_editor;
    CommandRegistry &m_commands;
    Messages &m_messages;
    Clock &m_clock;
    bool m_shown = false;
    std::unique_ptr<Cache> m_cache;
    ScheduledCall m_backgroundPreparation;
    mutable LatestRequest m_preparation;
    bool takePrepared(Cache cache, LatestRequest::Ticket ticket);
};
