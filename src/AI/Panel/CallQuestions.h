#pragma once

#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "Advice/PageAdvice.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

// What the advice feed needs of the questions a recorder keeps for the next thing to ask on a call: the list
// for a page (saved, or empty while the page is being recorded and nothing is saved yet), whether it is being
// fetched, the notice for the page and why there is no transcript; and what the recorder drives while it
// records: its ticks and each recording's start. `NoCallQuestions` has none, for views tested without them.
// Thread: main. Failure: a failed fetch shows as the page's notice, never as an error.
class CallQuestions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None when the page has no call questions and is not being recorded.
    virtual std::optional<QList<AdviceItem>> questions(const QString &pageID) const = 0;
    virtual bool refreshing(const QString &pageID) const = 0;
    virtual std::optional<QString> notice(const QString &pageID) const = 0;
    virtual std::optional<QString> transcriptProblem() const = 0;
    // Asks the AI for the page's questions now.
    virtual void refresh(const QString &pageID) = 0;
    // Pages a recording has gone into since the start.
    virtual bool recorded(const QString &pageID) const = 0;
    // Puts a line at the editor's caret while the editor shows the page.
    virtual void add(const QString &line, const QString &pageID) = 0;
    // A tick of the recording into the page: the seconds since it started and the lines so far; the reason of
    // the refresh it started, if any.
    virtual std::optional<QuestionRefreshRule::Reason> tick(const QString &, double, const QVector<SpokenLine> &)
    {
        return std::nullopt;
    }
    // A new recording into the page begins: its earlier questions go, on screen and on disk.
    virtual void recordingStarted(const QString &) {}
    // How often the recorder ticks while it records; never at zero.
    virtual std::chrono::milliseconds tickEvery() const { return std::chrono::milliseconds(0); }

    // "Listening for questions from the call…", or why they need a transcript.
    static QString waitingText(const std::optional<QString> &problem);
    static const QString &refreshHelp();

Q_SIGNALS:
    void changed();
};

class NoCallQuestions : public CallQuestions {
    Q_OBJECT
public:
    using CallQuestions::CallQuestions;
    std::optional<QList<AdviceItem>> questions(const QString &) const override { return std::nullopt; }
    bool refreshing(const QString &) const override { return false; }
    std::optional<QString> notice(const QString &) const override { return std::nullopt; }
    std::optional<QString> transcriptProblem() const override { return std::nullopt; }
    void refresh(const QString &) override {}
    bool recorded(const QString &) const override { return false; }
    void add(const QString &, const QString &) override {}
};
