#pragma once

#include "Import/GraphClient.h"
#include "Import/OneNoteHTMLConverter.h"
#include "Import/OneNoteImportState.h"
#include "Storage/FolderKind.h"
#include "Storage/LibrarySnapshot.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Brings chosen OneNote notebooks into the library, incrementally: notebooks, section groups and sections
// become folders (found again through the saved state, or by the OneNote id their meta file keeps when the
// state is lost), pages that changed since the last run are fetched,
// converted and written with their images and files, a page edited on both sides is kept twice, and every run
// leaves its report in the data folder. One importer makes one run; it writes through a library store of its
// own, which keeps no undo journal, so no undo step ever holds an import's write.
// Thread: `run` blocks its thread, one request or file operation at a time, and belongs on a worker thread;
// `onProgress` is called on that thread. Failure: `run` throws nothing; per-item trouble becomes an issue of
// the report, and whatever ends the run (a stop, a sign-in failure, a full disk) is recorded there too, with
// the work done so far kept for the next run.
class OneNoteImporter {
public:
    struct Progress {
        QString phase;
        int done = 0;
        int total = 0;
        QString current;
        bool operator==(const Progress &) const = default;
    };

    struct Options {
        std::function<QDateTime()> now;
        // The user's sentence for a failure, with the remote party named ("Couldn't reach Microsoft…"); the
        // application passes its friendly wording, the default is the failure's own sentence.
        std::function<QString(const std::exception &)> describe;
    };

    OneNoteImporter(GraphClient &client, const QString &libraryRoot, Options options = {});

    std::function<void(const Progress &)> onProgress;

    OneNoteImportReport run(const QList<ONItem> &notebooks);

    const OneNoteImportState &state() const { return m_state; }
    const Progress &progress() const { return m_progress; }
    // Every byte this run wrote to the state file, all saves together.
    qint64 stateBytesWritten() const { return m_stateBytesWritten; }
    // Where an unreadable state file was put aside before the first save replaced it.
    const std::optional<QString> &setAsideState() const { return m_setAside; }

    // The state as the data folder holds it, or nothing when there is none or it can't be read.
    static std::optional<OneNoteImportState> readState(const QString &dataDirectory);

private:
    struct CollectedSection {
        ONItem section;
        QString folder;
        QString location;
        QList<ONItem> pages;
    };

    void loadState();
    // Written at once, or staged into `batch` for its commit.
    void saveState(SafeWrite::Batch *batch = nullptr);
    // After each fetched page: the state is saved once enough pages or time went by since the last save.
    void pageStored();
    static constexpr int kSaveAfterPages = 100;
    static constexpr qint64 kSaveAfterSeconds = 2;
    void notify(const std::optional<QString> &phase, const std::optional<QString> &current);
    void addIssue(const QString &location, const QString &message);
    QString describe(const std::exception &error) const;

    void collect(const std::optional<ONItem> &notebook, const QString &container, const std::optional<QString> &groupID,
                 const QString &location, QList<CollectedSection> &into);
    QString folderFor(const ONItem &item, FolderKind kind, const QString &parent);
    // A section folder's pages as their headers say, read once per run: what an unchanged run needs, at the
    // cost of reading each header once.
    struct SectionPages {
        struct Header {
            QString url;
            std::optional<QString> parent;
            std::optional<qint64> order;
        };
        QHash<QString, Header> byLocalID;
        QHash<QString, QString> byRemoteID; // "onenote_id" → url
    };
    const SectionPages &sectionPages(const QString &folder);
    // The whole library, scanned at the first need only: for what moved away from where the state expects it.
    const LibrarySnapshot &snapshot();
    // The folders of one kind in `parent` by their meta file's ids, read once per run.
    struct ChildFolders {
        QHash<QString, QString> byID;       // "id" → folder
        QHash<QString, QString> byRemoteID; // "onenote_id" → "id"
    };
    ChildFolders &childFolders(const QString &parent, FolderKind kind);
    std::optional<QString> childFolder(const QString &parent, const QString &id, FolderKind kind);
    std::optional<QString> currentURL(const QString &localID, const QString &sectionFolder);
    void syncStructure(const QString &page, const std::optional<QString> &parentLocal, int order);
    void importPages(const QList<ONItem> &pages, const QString &folder, const QString &location);
    // Where a fetched page goes: over the page it was before, into a new page, or into a second copy beside a
    // page edited in Velt meanwhile.
    struct PageTarget {
        enum class Outcome { newPage, update, secondCopy };
        QString url;
        QString localID; // empty for a new page until it is made
        Outcome outcome = Outcome::newPage;
        std::optional<PageDocument> before; // an updated page as read, to notice a save made while we fetch
    };
    PageTarget targetFor(const ONItem &page, const std::optional<QString> &existing, const QString &folder, int order,
                         const QString &location);
    PageTarget secondCopy(const ONItem &page, const QString &folder, int order, const QString &location, const QString &why);
    void write(const ONItem &page, const GraphClient::Content &content, const std::optional<QString> &existing,
               const QString &folder, const std::optional<QString> &parentLocal, int order, const QString &location);
    // An existing page (or a second copy) takes OneNote's content, name, dates and place; what else its header
    // holds stays.
    void rewrite(const ONItem &page, const PageTarget &target, const QString &markdown,
                 const std::optional<QString> &parentLocal, int order);

    GraphClient &m_client;
    LibraryStore m_store;
    Options m_options;
    OneNoteImportState m_state;
    OneNoteImportReport m_report;
    Progress m_progress;
    std::optional<LibrarySnapshot> m_snapshot;
    QHash<QString, SectionPages> m_sectionPages;
    using ChildFoldersKey = std::pair<QString, int>;
    QHash<ChildFoldersKey, ChildFolders> m_childFolders;
    bool m_stateUnreadable = false;
    std::optional<QString> m_setAside;
    int m_foldersMade = 0;
    int m_unsavedPages = 0;
    QDateTime m_lastSave;
    qint64 m_stateBytesWritten = 0;
};
