/*
 * Brings the model to life from stored preferences and keeps its library snapshot in step with the
 * folder on disk. Scans, whether run in the background or on the calling thread, replace the
 * snapshot whole, and a generation counter decides whether a background result may still land.
 * Applying a snapshot then restores or repairs the selection and runs the reload hooks. The
 * watcher feeds outside changes in, and is taken down while bulk writers work. Errors end up as a
 * plain sentence with optional redacted details.
 */
#include "App/AppModel.h"

#include "App/FriendlyError.h"
#include "Editor/Core/EditorBridge.h"
#include "Platform/FileOps.h"
#include "Platform/Prefs.h"
#include "Storage/FileWatcher.h"
#include "Storage/LibraryScanner.h"
#include "Storage/LibraryStore.h"
#include "Storage/SafeWrite.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

using namespace std::chrono_literals;

namespace {

QString cleanAbsolute(const QString &path) { return FileOps::standardized(path); }

// Gives library() a valid root and lookups before the first scan has landed.
LibrarySnapshot emptySnapshot(const QString &root)
{
    LibrarySnapshot snapshot;
    snapshot.root = root;
    snapshot.rebuildLookups();
    return snapshot;
}

// What went wrong in the words of the system, for the alert's details.
QString technicalDescription(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    // The more specific type adds the path and system error to the text, as in "text (path:
    // reason, error 28)". A read-only failure carries no error number in its text.
    if (const auto *failure = dynamic_cast<const SafeWrite::Failure *>(&error)) {
        if (failure->kind() == SafeWrite::Failure::Kind::readOnly)
            return text + QStringLiteral(" (read-only: ") + failure->path() + u')';
        return text + QStringLiteral(" (") + failure->path() + QStringLiteral(": ") +
               FileOps::errorText(failure->errorNumber()) + QStringLiteral(", error ") +
               QString::number(failure->errorNumber()) + u')';
    }
    if (const auto *fileError = dynamic_cast<const FileError *>(&error))
        return text + QStringLiteral(" (") + fileError->path() + QStringLiteral(": ") +
               FileOps::errorText(fileError->errorNumber()) + QStringLiteral(", error ") +
               QString::number(fileError->errorNumber()) + u')';
    return text;
}

} // namespace

AppModel::AppModel(const QString &root, EditorBridge *editor, Options options)
    : AppModel(root, editor, options, Prefs::defaults(), Clock::system())
{
}

AppModel::AppModel(const QString &root, EditorBridge *editor, Options options, Prefs &prefs, Clock &clock,
                   QObject *parent)
    : QObject(parent), m_prefs(prefs), m_clock(clock), m_editor(editor), m_watchEnabled(options.watch)
{
    // The fields are filled directly, not through their setters, so loading the settings neither
    // writes them back nor emits changed().
    m_showClaudePanel = m_prefs.boolean(QStringLiteral("showClaudePanel")).value_or(true);
    const QStringList expanded = m_prefs.stringList(QStringLiteral("expandedIDs")).value_or(QStringList());
    m_expandedIDs = QSet<QString>(expanded.begin(), expanded.end());
    m_layerMode = layerModeFromRaw(m_prefs.string(QStringLiteral("layerMode")).value_or(QString()))
                      .value_or(LayerMode::split);
    // A default that can be replaced from outside; the started program is detached and outlives
    // the application.
    openFile = [](const QString &file) { QProcess::startDetached(QStringLiteral("xdg-open"), {file}); };

    const QString libraryRoot = cleanAbsolute(root);
    m_store = std::make_shared<LibraryStore>(libraryRoot, m_clock);
    m_library = emptySnapshot(libraryRoot);
    try {
        m_store->ensureLibrary();
    } catch (const std::exception &) {
        // The scan creates the root itself; a data folder that can't be made shows up at the first write.
    }
    wireEditor();
    wirePageCallbacks();

    if (options.loadSynchronously) {
        // This path bypasses applySnapshot(), so neither the saved selection is restored nor the
        // reload hooks run.
        setLibrary(m_store->scanner().scan());
        m_libraryLoaded = true;
    } else {
        reloadInBackground(true);
    }
    if (options.watch)
        startWatching();
}

AppModel::~AppModel()
{
    // Nothing is written here: a pending body has to be flushed before the model is destroyed.
    cancelReloadTask();
    saveTask.cancel();
}

// ---------------------------------------------------------------- Library and loading

void AppModel::setLibrary(LibrarySnapshot snapshot)
{
    m_library = std::move(snapshot);
    // Raised before the signal, so a listener already reads the new version.
    ++m_libraryVersion;
    Q_EMIT changed(Field::library);
}

void AppModel::cancelReloadTask()
{
    // A running scan can't be stopped, but its result is dropped: started at generation 4, it
    // finds 5 on landing and returns.
    ++m_reloadGeneration;
    m_reloadSleep.cancel();
    m_pendingLoad = PendingLoad::none;
}

void AppModel::applySnapshot(LibrarySnapshot snapshot)
{
    setLibrary(std::move(snapshot));
    m_libraryLoaded = true;
    // Whichever load lands first restores the saved selection, so a start whose first scan was
    // overtaken by an outside change still opens where the user left off.
    if (m_restorePending) {
        // Cleared first, so a load applied from within the restore would not restore again.
        m_restorePending = false;
        restoreSelection();
    }
    repairSelection();
    // Last, so the hooks see the new library with a selection that is already repaired.
    runHooks(afterLibraryReload);
}

void AppModel::reloadInBackground(bool first)
{
    cancelReloadTask();
    if (first)
        m_restorePending = true;
    const quint64 generation = m_reloadGeneration;
    m_pendingLoad = PendingLoad::background;
    // The scan keeps the store (and so its scanner) alive should the model go first.
    std::shared_ptr<LibraryStore> store = m_store;
    // With the model as context, the continuation runs on the model's thread and is not called
    // once the model is gone.
    QtConcurrent::run([store] { return store->scanner().scan(); })
        .then(this, [this, generation](LibrarySnapshot snapshot) {
            if (generation != m_reloadGeneration)
                return;
            m_pendingLoad = PendingLoad::none;
            applySnapshot(std::move(snapshot));
        });
}

void AppModel::reload()
{
    // A background scan still running started before whatever made this reload necessary; letting it
    // land afterwards would put an older library back in place.
    if (m_pendingLoad == PendingLoad::background)
        cancelReloadTask();
    // A debounced reload that is still waiting stays scheduled.
    applySnapshot(m_store->scanner().scan());
}

void AppModel::whenLibraryLoaded(std::function<void()> action)
{
    if (m_libraryLoaded) {
        action();
        return;
    }
    // Shared because runHooks() calls a copy of each hook; a flag held by value would be set in
    // the copy only, and the action would run on every reload. The spent hook stays in the list.
    auto ran = std::make_shared<bool>(false);
    afterLibraryReload.push_back([ran, action = std::move(action)] {
        if (*ran)
            return;
        *ran = true;
        action();
    });
}

// ---------------------------------------------------------------- Watching and bulk work

void AppModel::startWatching()
{
    QPointer<AppModel> self(this);
    auto watcher = std::make_unique<FileWatcher>(
        m_store->root(), 300ms,
        [self](const QStringList &paths) {
            if (self)
                self->filesChanged(paths);
        },
        m_clock);
    // Installed before start(), so problems reported from then on reach the status message.
    watcher->setProblemHandler([self](const QString &sentence) {
        if (self)
            self->setStatusMessage(sentence);
    });
    watcher->start();
    if (watcher->problem())
        setStatusMessage(*watcher->problem());
    m_watcher = std::move(watcher);
}

void AppModel::stopWatchingDuringBulkWork()
{
    ++m_bulkWrites;
    if (m_watcher)
        m_watcher->stop();
    m_watcher.reset();
}

void AppModel::bulkWorkDone()
{
    // Clamped, so a call without a matching stop can't push the count below zero.
    m_bulkWrites = std::max(0, m_bulkWrites - 1);
    if (!m_watcher && m_watchEnabled)
        startWatching();
    // Changes made while the watcher was down raised no events, so a full scan picks them up.
    // Watching resumes before it, which leaves no gap between the two.
    reload();
}

// ---------------------------------------------------------------- Messages

void AppModel::report(const std::exception &error)
{
    const QString details = KeyFormats::redactKeys(technicalDescription(error));
    const QString message = FriendlyError::message(error);
    // Set before the message, so a listener reacting to the message finds the matching details.
    // Equal texts clear the details.
    setErrorDetails(details == message ? std::nullopt : std::optional<QString>(details));
    setErrorMessage(message);
}
