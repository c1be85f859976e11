#pragma once

#include "Editor/Core/ResearchKind.h"
#include "Storage/LibraryModel.h"
#include "Storage/LibrarySnapshot.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

struct AppServices;
class EditorSession;
class LibrarySession;
class LibraryWriter;
class Messages;
class WindowState;

// Page-level operations that start from the page header or the editor: tags, the note mode, links, local
// files that need the user's word before they open, the example link and research on a selection.
// Thread: main thread only. Failure: failures go to Messages.
class PageActions : public QObject {
    Q_OBJECT
public:
    PageActions(LibrarySession &library, EditorSession &editor, WindowState &window, LibraryWriter &writer,
                Messages &messages, QObject *parent = nullptr);

    // Its commands (and the rest of what it brings) into the application's registries.
    void registerWith(AppServices &services);

    // Replaces the page's tag list (normalised, empty and repeated tags dropped) and stamps "modified".
    void setTags(const QStringList &tags, const QString &pageID);
    // Sets or removes the page's note mode; nothing else of the page changes.
    void setMode(const std::optional<QString> &mode, const QString &pageID);

    // Follows a link clicked in a page: another page, a file, or a web or mail address.
    void openLink(const QString &link);
    // A local file that waits for the user's word before it opens.
    const std::optional<QString> &pendingLocalOpen() const { return m_pendingLocalOpen; }
    // The user said "Open" to it.
    void openPendingLocal();
    void cancelPendingLocal();
    // The sentence under "Open this file?".
    static QString localOpenWarning(const QString &url);
    // Whether opening the file could run a program.
    static bool canRun(const QString &url);

    // Shows the example link on the user's first page until they type on it.
    void offerExample(const QString &pageID);
    bool showsExampleLink() const;
    // The example link's action: the guided first pass on the sample page.
    QFuture<void> showExample();
    // The guided first pass on the sample page: the page it used and a sentence when something went wrong.
    struct ExampleTour {
        std::optional<QString> pageID;
        std::optional<QString> problem;
    };
    // Installed by the tour once it exists; unset, the example link says the sample isn't available.
    std::function<QFuture<ExampleTour>()> runExampleTour;

    // The hand-over of a selection to research, for the research engine.
    struct ResearchRequest {
        QString request;
        QString subject;
        std::optional<QString> pageID;
        ResearchKind kind = ResearchKind::topic;
        bool operator==(const ResearchRequest &) const = default;
    };
    // The kind of a selection researched without one, from the subject, the page's line it stands in and the
    // library's section titles; research installs it. Unset, such a selection is a topic.
    std::function<ResearchKind(const QString &subject, const QString &line, const QSet<QString> &companies)> guessKind;
    // Researches the given text, or the editor's selection; resolves to the request that was sent,
    // nothing when there was nothing to research.
    QFuture<std::optional<ResearchRequest>> researchSelection(std::optional<ResearchKind> kind,
                                                             std::optional<QString> text = std::nullopt);

Q_SIGNALS:
    void pendingLocalOpenChanged();
    // Open the file with its default application (a file of the library that runs nothing, or one the
    // user confirmed).
    void fileOpenRequested(const QString &file);
    // Open a web or mail address with the desktop's handler.
    void webLinkOpenRequested(const QString &url);
    // The research engine takes the request (starting its card).
    void researchStarted(const PageActions::ResearchRequest &request);

private:
    const LibrarySnapshot &snapshot() const;
    void setPendingLocalOpen(const std::optional<QString> &file);
    // After a front-matter change the open page shows what is now on disk.
    void rereadOpenDocument(const QString &pageID);

    LibrarySession &m_library;
    EditorSession &m_editor;
    WindowState &m_window;
    LibraryWriter &m_writer;
    Messages &m_messages;
    std::optional<QString> m_pendingLocalOpen;
};
