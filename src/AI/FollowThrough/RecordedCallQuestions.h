#pragma once

#include "AI/FollowThrough/QuestionRefreshRule.h"
#include "AI/Panel/CallQuestions.h"
#include "Advice/PageAdvice.h"
#include "Storage/JsonEncoder.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <optional>

class AppModel;
class ClaudeService;
class ProactiveEngine;
class RecorderFacts;
class RecordingController;
class VeltError;

// The questions to ask next on a recorded call: asked of the AI when the refresh rule says so (ticked by the
// recorder once a second and after each live line) or when the user asks, merged into those on screen, the
// new ones glowing, and kept beside the page in ".call-questions.json" until the next recording into it.
// Privacy is asked at the start and again just before the request, since the editor flush and the status
// check wait in between. Every refresh shows its outcome as the page's questions or one notice sentence.
// Thread: main thread; the page is read and the side file written and deleted on threads of its own, one
// file operation after another. Failure: none thrown; a failed write keeps the questions in memory, a side
// file that cannot be read, or whose ".assets" is a file or a link out of the library, counts as none.
class RecordedCallQuestions : public CallQuestions {
    Q_OBJECT
public:
    // The saved questions of a page and when they were last refreshed.
    struct Saved {
        QList<AdviceItem> questions;
        QDateTime updated;
        bool operator==(const Saved &) const = default;

        JsonValue toJson() const;
        // Both keys, whole-second UTC date, every question a valid advice item; else none.
        static std::optional<Saved> read(const QByteArray &json);
    };

    struct Peers {
        AppModel &model;
        ClaudeService &claude;
        ProactiveEngine &engine;
        RecorderFacts &recorder;
    };

    static constexpr std::chrono::milliseconds editorFlushLimit{2000};
    // A side file larger than this is no questions file.
    static constexpr qint64 largestFile = 1024 * 1024;

    explicit RecordedCallQuestions(Peers peers, QObject *parent = nullptr);
    ~RecordedCallQuestions() override;
    // The application's: ticked and told of each recording's start by `recorder`.
    static RecordedCallQuestions *build(Peers peers, RecordingController &recorder, QObject *parent);

    std::optional<QList<AdviceItem>> questions(const QString &pageID) const override;
    bool refreshing(const QString &pageID) const override { return m_refreshing.contains(pageID); }
    std::optional<QString> notice(const QString &pageID) const override;
    std::optional<QString> transcriptProblem() const override;
    void refresh(const QString &pageID) override { (void)refreshNow(pageID, true); }
    bool recorded(const QString &pageID) const override { return m_recorded.contains(pageID); }
    void add(const QString &line, const QString &pageID) override;
    std::optional<QuestionRefreshRule::Reason> tick(const QString &pageID, double seconds,
                                                    const QVector<SpokenLine> &lines) override;
    void recordingStarted(const QString &pageID) override;
    std::chrono::milliseconds tickEvery() const override { return m_tickEvery; }
    void setTickEvery(std::chrono::milliseconds every) { m_tickEvery = every; }

    // One refresh; the future ends once its outcome shows (the side file may still be on its way).
    QFuture<void> refreshNow(const QString &pageID, bool manual);
    const QuestionRefreshRule &rule() const { return m_rule; }
    const std::optional<QDateTime> &backoffUntil() const { return m_backoffUntil; }
    // Everything asked of the side files so far is on the disk (tests and the end).
    void settleFiles() { m_files.waitForDone(); }

    static QString fileName();

private:
    struct Run;
    std::optional<Saved> load(const QString &pageID) const;
    QFuture<void> read(const std::shared_ptr<Run> &run);
    QFuture<void> ask(const std::shared_ptr<Run> &run);
    void answered(const std::shared_ptr<Run> &run, const QList<AdviceItem> &fresh);
    void failed(const std::shared_ptr<Run> &run, const VeltError *ours, const std::exception &error);
    void end(const std::shared_ptr<Run> &run);
    void write(const QString &pageID, const std::optional<Saved> &saved);
    void setNotice(const QString &pageID, const std::optional<QString> &sentence);
    void setRefreshing(const QString &pageID, bool on);
    std::optional<QString> pageURL(const QString &pageID) const;

    AppModel &m_model;
    ClaudeService &m_claude;
    ProactiveEngine &m_engine;
    RecorderFacts &m_recorder;
    QuestionRefreshRule m_rule;
    std::optional<QDateTime> m_backoffUntil;
    std::chrono::milliseconds m_tickEvery{1000};
    mutable QHash<QString, Saved> m_saved;
    mutable QSet<QString> m_none;
    QSet<QString> m_refreshing;
    QHash<QString, QString> m_notice;
    QSet<QString> m_recorded;
    QThreadPool m_files;
};
