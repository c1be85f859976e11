#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class LibrarySession;
class LibraryStore;
class LibraryUndo;
class Messages;
class YAMLMap;

// The one way the application writes the library. A change is a body that works on the store; around it
// the writer does what every change needs: the store's own-write records stand (nothing records by hand),
// and from them it learns what the body touched, so it reads just those sections again afterwards, or the
// whole library when a folder or a folder's file changed or the body failed; a named change is one undo
// step; writes still under way off the main thread are finished first (LibrarySession::settleWritesUnderWay),
// so a body never reads or writes over a file about to change; a `VeltError` of the body goes to Messages with its sentence and details; a change that writes
// more than `bulkThreshold` files pauses watching for the rest of it, and the whole library is read at
// its end.
// Thread: main thread; the background form's body runs on a pool thread with a store of its own.
// Failure: never throws a VeltError; each change says whether it ran and succeeded.
class LibraryWriter : public QObject {
    Q_OBJECT
public:
    LibraryWriter(LibrarySession &library, LibraryUndo &undo, Messages &messages, QObject *parent = nullptr);

    // What a body is handed: the store to write through, and what to read again beyond what it wrote.
    class Change {
    public:
        LibraryStore &store;
        // Read these section folders again afterwards, written or not: a body that may fail before its
        // write, or that found another program's change there, still has them shown as they are.
        void readSections(const QSet<QString> &folders) { m_sections.unite(folders); }
        // Read the whole library again afterwards, whatever the body wrote.
        void readLibrary() { m_library = true; }
        // Edits the front matter of the page file as it is now (not as scanned: another program may have
        // changed it since) and writes it back; the page's section is read again afterwards, failure or not.
        void editPage(const QString &url, const std::function<void(YAMLMap &)> &edit);

    private:
        friend class LibraryWriter;
        explicit Change(LibraryStore &store) : store(store) {}
        QSet<QString> m_sections;
        bool m_library = false;
        QStringList m_written; // as the store told them, in order
        bool m_failed = false;
        bool m_bulk = false;
    };

    // Runs `body` (taking a Change&, a LibraryStore& or nothing) as one change; a name makes it one undo step of
    // that name. Returns whether it ran and succeeded, or for a body that returns a value that value (none
    // when the body failed or was refused). Inside another change's body it joins that change: its own
    // failure is reported and the outer body goes on, and the outer change reads again and files the step.
    template <class Body>
    auto change(const QString &name, Body &&body);

    // The same for a big batch: `body` runs on a pool thread with a store of its own while watching is
    // paused (named changes and library undo wait meanwhile); back on the main thread the whole library is
    // read, the step is filed and a failure reported. The future (finished on the main thread) says
    // whether the body succeeded; false at once when a named change is refused during an import.
    QFuture<bool> changeInBackground(const QString &name, std::function<void(Change &)> body);

    // While a change's body runs: a change made now joins it.
    bool isChanging() const { return m_open != nullptr; }

    // Writes beyond this many in one change (a move counts both places) pause watching.
    int bulkThreshold = 500;

private:
    bool run(const QString &name, const std::function<void(Change &)> &body);
    bool attempt(Change &change, const std::function<void(Change &)> &body);
    void readAgain(const Change &change);
    struct Open;

    LibrarySession &m_library;
    LibraryUndo &m_undo;
    Messages &m_messages;
    // The outermost change whose body runs now; nested changes join it.
    Change *m_open = nullptr;
};

template <class Body>
auto LibraryWriter::change(const QString &name, Body &&body)
{
    const auto call = [&body](Change &change) -> decltype(auto) {
        if constexpr (std::is_invocable_v<Body &, Change &>)
            return body(change);
        else if constexpr (std::is_invocable_v<Body &, LibraryStore &>)
            return body(change.store);
        else
            return body();
    };
    using Result = decltype(call(std::declval<Change &>()));
    if constexpr (std::is_void_v<Result>) {
        return run(name, call);
    } else {
        std::optional<std::decay_t<Result>> result;
        run(name, [&](Change &change) { result = call(change); });
        return result;
    }
}
