#include "AI/AskNotes/NotesSummarizer.h"

#include "AI/Proactive/ProactiveEngine.h"
#include "AI/Service/ClaudeService.h"
#include "Advice/PageAdvice.h"
#include "App/Shell/AppModel.h"

struct NotesSummarizer::Run {
    quint64 number = 0;
    QStringList ids;
};

bool NotesSummarizer::Result::isEmpty() const
{
    return summary.isEmpty() && keyPoints.isEmpty() && actions.isEmpty() && questions.isEmpty() && people.isEmpty();
}

int NotesSummarizer::Scorecard::known() const
{
    return int(std::count_if(entries.begin(), entries.end(),
                             [](const ElementStatus &entry) { return entry.status == ElementStatus::Status::known; }));
}

QString NotesSummarizer::Scorecard::summary() const
{
    return methodology + QStringLiteral(" · ") + QString::number(known()) + QStringLiteral(" of ") +
           QString::number(entries.size());
}

NotesSummarizer::NotesSummarizer(Peers peers, QObject *parent) : QObject(parent), m_peers(std::move(peers)) {}

NotesSummarizer::~NotesSummarizer() = default;

NotesSummarizer *NotesSummarizer::build(AppModel &model, ClaudeService &claude, ProactiveEngine &engine, QObject *parent)
{
    return new NotesSummarizer({model, claude,
                                {[&engine](const QString &pageID) { return engine.methodology(pageID); },
                                 [&engine](const QString &pageID) { return engine.loadAdvice(pageID); }},
                                {}},
                               parent);
}

void NotesSummarizer::registerWith(CommandRegistry &) {}

void NotesSummarizer::setShowing(bool showing)
{
    if (std::exchange(m_showing, showing) != showing)
        Q_EMIT showingChanged();
}

void NotesSummarizer::start(const QStringList &pageIDs)
{
    setShowing(true);
    run(pageIDs);
}

QFuture<void> NotesSummarizer::run(const QStringList &) { return QtFuture::makeReadyFuture(); }

QString NotesSummarizer::markdown() const { return {}; }
QString NotesSummarizer::title() const { return heading(int(m_pageIDs.size())); }
QList<SectionInfo> NotesSummarizer::sections() const { return {}; }
std::optional<PageInfo> NotesSummarizer::save(const std::optional<QString> &) { return std::nullopt; }

QString NotesSummarizer::heading(int count)
{
    return QStringLiteral("Summary of ") + QString::number(count) +
           (count == 1 ? QStringLiteral(" note") : QStringLiteral(" notes"));
}
