#pragma once

#include "Advice/PageAdvice.h"
#include "Calendar/DetectedDate.h"
#include "Platform/Clock.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class AppModel;
class ClaudeService;
class ProactiveEngine;
struct AppServices;

// A follow-up e-mail written from a meeting page's notes, for the user to check and send themselves.
struct FollowUpDraft {
    QString id;
    QString pageID;
    // Every address the page names, lower-cased, once each, in order of first appearance.
    QStringList to;
    QString subject;
    QString body;
    // Attendees the page names without an address.
    QStringList alsoMentioned;

    bool operator==(const FollowUpDraft &) const = default;
};

// Drafts a follow-up e-mail for a meeting or sales page through the AI, keeps the draft while the user edits
// it in the sheet, and hands it to the user's mail program as a mailto address (through `xdg-email`) or puts it
// on the clipboard. Velt never sends mail itself. Made by one line of the AI layer's root.
// Thread: main thread only; the editor's flush, the page read (off the main thread), the AI's reply and the
// mail program's first three seconds are waited for as futures continued here. Failure: nothing is thrown;
// an attempt ends in `state` (idle, drafting or failed with its sentence), a hand-over in `handOverProblem`.
class FollowUpDrafter : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, drafting, failed };
        Kind kind = Kind::idle;
        // The page being drafted for, or the failure's sentence.
        QString text;

        static State idle() { return {}; }
        static State drafting(const QString &pageID) { return {Kind::drafting, pageID}; }
        static State failed(const QString &sentence) { return {Kind::failed, sentence}; }
        bool isDraftingFor(const QString &pageID) const { return kind == Kind::drafting && text == pageID; }
        bool operator==(const State &) const = default;
    };

    // What the draft reads of the calendar's text helpers, as functions so that tests give their own.
    struct Neighbours {
        // The dates and times a text mentions, in the order found.
        std::function<QList<DetectedDate>(const QString &text, const QDateTime &reference, const QDateTime &now,
                                          const QTimeZone &localZone)>
            detectDates;
        // Names and addresses near a line of a text (the first lines of it for an empty line), at most ten.
        std::function<QStringList(const QString &line, const QString &text)> attendees;
    };

    // The mail program given the mailto address as its one argument.
    struct Mail {
        QString program = QStringLiteral("xdg-email");
        // How long the program may take to fail before the hand-over counts as taken.
        std::chrono::milliseconds failsWithin{3000};
    };

    FollowUpDrafter(AppModel &model, ClaudeService &claude, ProactiveEngine &engine, Neighbours neighbours = {},
                    QObject *parent = nullptr);
    ~FollowUpDrafter() override;

    // Made as the application makes it: registered, with the calendar's text helpers.
    static FollowUpDrafter *build(AppModel &model, AppServices &services, ClaudeService &claude,
                                  ProactiveEngine &engine, QObject *parent);
    // "ai.followUp" (shows the AI panel and drafts for the open page) and the "followUp" sheet, which stands
    // while there is a draft.
    void registerWith(AppServices &services);
    void setMail(Mail mail) { m_mail = std::move(mail); }
    // Puts plain text on the clipboard; the window installs it.
    void setCopy(std::function<void(const QString &)> copy) { m_copy = std::move(copy); }

    const State &state() const { return m_state; }
    const std::optional<FollowUpDraft> &draft() const { return m_draft; }
    // While set, the sheet stands; clearing it closes the sheet and forgets the draft.
    void setDraft(const std::optional<FollowUpDraft> &draft);
    // Why the last hand-over to the mail program did not happen; cleared by the next one and by a new draft.
    const std::optional<QString> &handOverProblem() const { return m_handOverProblem; }
    // A hand-over is waiting to see whether the mail program took the draft.
    bool isHandingOver() const { return m_handingOver; }

    // True for a meeting or sales page: its front matter's note type, else its advice's.
    bool applies(const QString &pageID);
    // Never fails; its outcome is `state` and, on success, `draft`.
    QFuture<void> draft(const QString &pageID);
    // Hands the draft to the mail program; `draft` is cleared once the program took it.
    void openInMail(const FollowUpDraft &draft);
    // "Subject: …", a blank line and the body on the clipboard; the recipients stay behind.
    void copy(const QString &subject, const QString &body);

    // The section labels every reply must carry, in order.
    static const QStringList &sections();
    static const QString &systemPrompt();
    // What is wrong with a reply's form, or none.
    static std::optional<QString> problem(const QString &reply);
    struct Parsed {
        QString subject;
        QString body;
        bool operator==(const Parsed &) const = default;
    };
    static std::optional<Parsed> parse(const QString &reply);
    struct Recipients {
        QStringList emails;
        QStringList names;
        bool operator==(const Recipients &) const = default;
    };
    static Recipients recipients(const QString &text,
                                 const std::function<QStringList(const QString &, const QString &)> &attendees);
    static QString failure(const std::exception_ptr &error, const std::optional<QString> &name);
    static std::optional<QUrl> mailtoURL(const FollowUpDraft &draft);
    // The To field's text as addresses: split at "," and ";", trimmed of spaces and tabs, empty pieces dropped.
    static QStringList splitRecipients(const QString &field);
    static QString clipboardText(const QString &subject, const QString &body);

    // What the prompt is built from.
    struct PromptFacts {
        QString title;
        std::optional<QString> company;
        QDateTime created;
        QString body;
        std::optional<PageAdvice> advice;
        // The next meeting's date text, or none.
        std::optional<QString> nextMeeting;
        // How many characters of the body go out.
        qsizetype cut = 12000;
    };
    static QString prompt(const PromptFacts &facts);
    // The first future date whose line names a meeting, as the prompt writes it.
    static std::optional<QString> nextMeeting(const QList<DetectedDate> &dates, const QDateTime &now);
    // The section's title, unless it is empty or names no company.
    static std::optional<QString> company(const std::optional<QString> &sectionTitle);

    static const QString &privateSentence();
    static const QString &unexpectedSentence();
    static const QString &noMailAppSentence();
    static const QString &tooLongSentence();
    // Linux's limit for one argument of a program, which the mailto address is.
    static constexpr qsizetype longestMailto = 128 * 1024;

Q_SIGNALS:
    void stateChanged();
    void draftChanged();
    void handOverChanged();

private:
    struct Attempt;
    void setState(const State &state);
    void setHandOver(bool handingOver, const std::optional<QString> &problem);
    void afterFlush(const QString &pageID);
    void ask(const std::shared_ptr<Attempt> &attempt);
    void handOverEnded(const QString &draftID, bool taken);

    AppModel &m_model;
    ClaudeService &m_claude;
    ProactiveEngine &m_engine;
    Neighbours m_neighbours;
    Mail m_mail;
    std::function<void(const QString &)> m_copy;
    State m_state;
    std::optional<FollowUpDraft> m_draft;
    std::optional<QString> m_handOverProblem;
    bool m_handingOver = false;
};
