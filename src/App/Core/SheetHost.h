#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The main window's one sheet at a time. Features register their sheets by id, each with its title and a
// priority, and raise or withdraw their requests; the sheet shown is the requested one of the highest
// priority. Standing requests of their own come first (a crash report, the recording consent, a
// recording's recovery, the audio choice, in that order); the application's own sheets have priority 0
// and stand one at a time, so requesting one withdraws the other. The window shows a registered view for
// the id, or the title with a "Close" button while the feature's view is not built.
// Thread: main thread only. Failure: a request for an id nobody registered changes nothing and logs one
// line in "velt.app".
class SheetHost : public QObject {
    Q_OBJECT
public:
    struct Sheet {
        QString id;    // also the word a stored sheet is known by ("feedback")
        QString title;
        int priority = 0;
        // Closing the sheet withdraws its request; false where the feature answers it itself (a recovery or
        // the audio choice, which the recorder takes back once it has its answer).
        bool closingAnswers = true;
    };

    using QObject::QObject;

    // Registers the sheet, or replaces the one of that id.
    void add(Sheet sheet);
    const Sheet *find(const QString &id) const;

    void request(const QString &id);
    void withdraw(const QString &id);
    // The request stands or not (a count of audio choices above zero, a pending crash report).
    void setRequested(const QString &id, bool requested);
    bool isRequested(const QString &id) const { return m_requested.contains(id); }

    // The requested sheet of the highest priority.
    std::optional<QString> shown() const;
    // The user closed the sheet: what it stood for is answered, unless the feature answers it itself.
    void dismiss(const QString &id);

Q_SIGNALS:
    void shownChanged();
    // A request was raised or withdrawn, also one that another of the application's sheets displaced.
    void requestChanged(const QString &id);

private:
    QList<Sheet> m_sheets;
    QList<QString> m_requested;
};
