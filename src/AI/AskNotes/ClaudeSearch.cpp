#include "AI/AskNotes/ClaudeSearch.h"

#include "AI/Service/ClaudeService.h"
#include "App/Shell/AppModel.h"

struct ClaudeSearch::Request {
    int index = 0;
};

ClaudeSearch::ClaudeSearch(AppModel &model, ClaudeService &claude, QObject *parent)
    : QObject(parent), m_model(model), m_claude(claude)
{
}

ClaudeSearch::~ClaudeSearch() = default;

ClaudeSearch *ClaudeSearch::build(AppModel &model, AppServices &services, ClaudeService &claude, QObject *parent)
{
    auto *search = new ClaudeSearch(model, claude, parent);
    search->registerWith(services);
    return search;
}

void ClaudeSearch::registerWith(AppServices &) {}

void ClaudeSearch::setNotebookFilter(const std::optional<QString> &notebookID)
{
    if (m_notebookFilter == notebookID)
        return;
    m_notebookFilter = notebookID;
    Q_EMIT notebookFilterChanged();
}

bool ClaudeSearch::aiReady() const { return std::holds_alternative<ClaudeCLI::Ready>(m_claude.status()); }

QFuture<std::optional<ClaudeSearch::Exchange>> ClaudeSearch::ask(const QString &)
{
    return QtFuture::makeReadyFuture(std::optional<Exchange>());
}

void ClaudeSearch::askInPanel(const QString &) {}

void ClaudeSearch::askAboutSearch() {}

QFuture<QList<ClaudeSearch::Candidate>> ClaudeSearch::candidates(const QString &, int)
{
    return QtFuture::makeReadyFuture(QList<Candidate>());
}

void ClaudeSearch::insertIntoPage(const Exchange &) {}

const QString &ClaudeSearch::systemPrompt()
{
    static const QString text;
    return text;
}

const QString &ClaudeSearch::nothingFound()
{
    static const QString text = QStringLiteral("Nothing in your notes seems related to that.");
    return text;
}

QList<ClaudeSearch::KeywordTerm> ClaudeSearch::keywordTerms(const QString &) { return {}; }

SearchQuery ClaudeSearch::keywordQuery(const QList<KeywordTerm> &, const std::optional<QString> &) { return {}; }

QHash<QString, double> ClaudeSearch::fusedScores(const QStringList &, const QList<SearchIndex::Neighbour> &,
                                                  const std::function<bool(const QString &)> &)
{
    return {};
}

QStringList ClaudeSearch::ranked(const QHash<QString, double> &) { return {}; }

ClaudeSearch::Budget ClaudeSearch::budget(bool) { return {}; }

QString ClaudeSearch::prompt(const QString &, const QList<Candidate> &, const QList<std::optional<QString>> &,
                             const Budget &)
{
    return {};
}

QMap<int, QString> ClaudeSearch::citations(const QString &, const QList<Candidate> &) { return {}; }

QString ClaudeSearch::linked(const QString &markdown, const QMap<int, QString> &) { return markdown; }

QString ClaudeSearch::insertText(const Exchange &) { return {}; }

QString ClaudeSearch::pageLink(const QString &, const QString &) { return {}; }
