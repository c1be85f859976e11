#pragma once

// A library with a notebook "Work" and its section "Acme Renewal", the application model on the fake editor page
// and a manual clock, and the calendar controller over it with a calendar in memory.

#include "AI/Meetings/CalendarController.h"
#include "Calendar/FakeCalendarStore.h"
#include "Support/ModelFixture.h"

#include <QtTest>

using Pages = QList<std::pair<QString, QString>>;

inline const QString kSetCalendarMarks = QStringLiteral("window.velt.setCalendarMarks(m)");

// The calendar in memory answering on a later turn of the event loop, as the desktop's calendar does: what the
// user does meanwhile (cancelling the sheet, leaving the page) comes first.
class LaterCalendarStore final : public CalendarStore {
public:
    explicit LaterCalendarStore(FakeCalendarStore &inner) : m_inner(inner) {}

    QFuture<bool> requestEventAccess() override { return later(m_inner.requestEventAccess()); }
    std::optional<QString> defaultCalendarName() const override { return m_inner.defaultCalendarName(); }
    QFuture<QString> save(const EventDraft &draft) override { return later(m_inner.save(draft)); }
    QFuture<bool> eventExists(const QString &id) override { return later(m_inner.eventExists(id)); }
    QFuture<QList<CalendarEvent>> events(const QDateTime &from, const QDateTime &to) override
    {
        return later(m_inner.events(from, to));
    }

private:
    template <typename T>
    QFuture<T> later(QFuture<T> answered)
    {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        QMetaObject::invokeMethod(
            this,
            [promise, answered]() mutable {
                try {
                    answered.waitForFinished();
                    promise->addResult(answered.result());
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                promise->finish();
            },
            Qt::QueuedConnection);
        return promise->future();
    }

    FakeCalendarStore &m_inner;
};

struct CalendarRig {
    LibraryFixture lib;
    QString notebook = lib.notebook(QStringLiteral("nb"), QStringLiteral("Work"));
    QString section = lib.section(QStringLiteral("s1"), QStringLiteral("Acme Renewal"), notebook);
    FakeEditorPage page;
    ManualClock clock{QDateTime(QDate(2025, 3, 3), QTime(9, 0), Qt::UTC)};
    FakeCalendarStore calendar;
    LaterCalendarStore answering{calendar};
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CalendarController> controller;

    // `pages`: id and body of pages written before the model reads the library, each titled "Weekly sync".
    explicit CalendarRig(const Pages &pages = {})
    {
        calendar.allowEvents = true;
        calendar.defaultName = QStringLiteral("Personal");
        for (const auto &[id, body] : pages)
            lib.page(id, QStringLiteral("Weekly sync"), section, body);
        model = std::make_unique<AppModel>(lib.root, &page, synchronous(), *lib.prefs, clock);
        controller = std::make_unique<CalendarController>(
            model->library(), model->editor(), model->messages(), clock,
            [this](QObject *) { return QtFuture::makeReadyFuture<CalendarStore *>(&answering); });
    }
    ~CalendarRig()
    {
        controller.reset();
        model.reset();
    }

    static bool settled(const QFuture<void> &future)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
    }
    void open(const QString &id) { model->editor().openPageByID(id); }
    QString recordsFile() const { return CalendarRecords::fileIn(lib.store->dataDirectory()); }

    // The marks sent last, as "text" or "text (added)"; none when none were sent.
    std::optional<QStringList> lastMarks() const
    {
        for (auto call = page.calls.rbegin(); call != page.calls.rend(); ++call) {
            if (call->script != kSetCalendarMarks)
                continue;
            QStringList shown;
            for (const QVariant &mark : call->arguments.value(QStringLiteral("m")).toList()) {
                const QVariantMap m = mark.toMap();
                shown << m.value(QStringLiteral("text")).toString() +
                             (m.value(QStringLiteral("added")).toBool() ? QStringLiteral(" (added)") : QString());
                if (m.value(QStringLiteral("id")).toString() != DetectedDate::key(m.value(QStringLiteral("text")).toString()))
                    shown.last() += QStringLiteral(" (wrong id)");
            }
            return shown;
        }
        return std::nullopt;
    }
    qsizetype marksSent() const
    {
        return std::count_if(page.calls.begin(), page.calls.end(), [](const auto &c) { return c.script == kSetCalendarMarks; });
    }
};
