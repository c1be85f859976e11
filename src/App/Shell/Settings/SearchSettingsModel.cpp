/*
 * Feeds the Search pane with two toggles, two counts and a last-pass line. readCounts asks the
 * session's reads under one key and gets either an answer or nothing; after nothing, the ready
 * signal calls it again. New counts and finished passes reach the view through the one signal,
 * changed, while the toggles are just stored.
 */
#include "App/Shell/Settings/SearchSettingsModel.h"

#include "App/Search/IndexReads.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Search/SearchSettings.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Index/SQLiteDB.h"

namespace {
const QString countsKey = QStringLiteral("settings.counts");
}

SearchSettingsModel::SearchSettingsModel(Prefs &prefs, SearchIndexSession &index, QObject *parent)
    : QObject(parent), m_prefs(prefs), m_index(index), m_semantic(SearchSettings::semanticSearch.read(prefs)),
      m_ocr(SearchSettings::ocr.read(prefs))
{
    // A finished pass moves the revision, which clears the cached answer; asking again reads the new counts.
    connect(&index, &SearchIndexSession::indexRevisionChanged, this, &SearchSettingsModel::readCounts);
    // The key says which question was answered; answers to other questions are ignored.
    connect(&index.reads(), &IndexReads::ready, this, [this](const QString &key) {
        if (key == countsKey)
            readCounts();
    });
    // A pass can alter the last-pass line while both counts stay equal, so it signals on its own.
    connect(&index, &SearchIndexSession::deepIndexFinished, this, &SearchSettingsModel::changed);
    readCounts();
}

void SearchSettingsModel::setSemanticSearch(bool on)
{
    m_semantic = on;
    SearchSettings::semanticSearch.write(m_prefs, on);
}

void SearchSettingsModel::setOCR(bool on)
{
    m_ocr = on;
    SearchSettings::ocr.write(m_prefs, on);
}

void SearchSettingsModel::readCounts()
{
    // The query works on the database it is handed and captures nothing from this object. Its
    // order, pages then vectors, is what the code below unpacks.
    const std::optional<QVariant> answer = m_index.reads().value(countsKey, [](SQLiteDB &db) {
        return QVariant(QVariantList{db.scalarInt(QStringLiteral("SELECT count(*) FROM pages")),
                                     db.scalarInt(QStringLiteral("SELECT count(*) FROM vectors"))});
    });
    // Until the answer comes the last counts stay, so the numbers do not flicker to 0 after every save.
    if (!answer)
        return;
    const QVariantList counts = answer->toList();
    // An entry that is missing or not a number becomes 0.
    const qint64 pages = counts.value(0).toLongLong();
    const qint64 vectors = counts.value(1).toLongLong();
    if (pages == m_pages && vectors == m_vectors)
        return;
    m_pages = pages;
    m_vectors = vectors;
    Q_EMIT changed();
}

std::optional<QString> SearchSettingsModel::lastPassLine() const
{
    const std::optional<DeepIndexer::Stats> &stats = m_index.lastDeepPass();
    if (!stats)
        return std::nullopt;
    return SettingsTexts::lastPass(stats->pdfs, stats->images, stats->vectors);
}

void SearchSettingsModel::rebuildIndex() { m_index.rebuildIndex(); }

void SearchSettingsModel::rereadAttachments() { m_index.scheduleDeepIndex(); }
