/*
 * Turns a company name into links to that registrant's filings at the SEC: the list of registrants
 * is fetched and indexed, a name is matched against the index, and the registrant's filings are
 * then fetched and made into links. The requests go through get, which turns a refusing gate, a
 * failed transfer or a status other than 200 into an absent value, so the later steps need to test
 * only for absence. Both JSON files are parsed off the owner's thread, and continuations settle a
 * promise whose future was handed out earlier. Clients holding the same cache share one list. The
 * clock is kept by reference, so it has to outlive a running fetch.
 */
#include "AI/Links/Edgar.h"

#include "AI/AILog.h"
#include "AI/Links/LinkMatch.h"
#include "AI/Recording/RecordingFutures.h"
#include "AI/Research/ResearchPromises.h"
#include "Advice/IcuRegex.h"
#include "Advice/TextUnits.h"
#include "Platform/Clock.h"
#include "Platform/OffThread.h"
#include "Platform/ProductSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QSet>

#include <algorithm>

namespace {

// Lets an early exit return the same type as the asynchronous path, already finished, so the
// caller attaches its continuation in the same way.
template <typename T>
QFuture<T> readyEdgar(T value)
{
    return QtFuture::makeReadyFuture(std::move(value));
}

// Entries i of an array of strings; none when it is missing or holds anything else.
std::optional<QStringList> stringArray(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &entry : value.toArray()) {
        // One entry of another type voids the whole array. Skipping it would move the later
        // entries down, and recent() pairs its four arrays by index.
        if (!entry.isString())
            return std::nullopt;
        out.append(entry.toString());
    }
    return out;
}

// The folder of one filing, with the registrant's number unpadded and the accession number without
// its dashes: 1234 and "0000001234-24-000005" give a path ending in "1234/000000123424000005".
QString archivePath(qint64 cik, const QString &accession)
{
    return QStringLiteral("/Archives/edgar/data/") + QString::number(cik) + QLatin1Char('/') +
           QString(accession).remove(QLatin1Char('-'));
}

} // namespace

QString Edgar::userAgent()
{
    return QStringLiteral("Velt support@") + ProductSite::host();
}

QUrl Edgar::submissionsURL(const ResearchHosts &hosts, qint64 cik)
{
    // Unlike the archive folders, this file name holds the number padded with zeros to ten digits:
    // 1234 becomes "CIK0000001234.json".
    return ResearchHosts::under(hosts.secData, QStringLiteral("/submissions/CIK%1.json").arg(cik, 10, 10, QLatin1Char('0')));
}

QUrl Edgar::indexURL(const ResearchHosts &hosts, qint64 cik, const Filing &filing)
{
    // The folder drops the dashes of the accession number, while the file name inside it keeps
    // them.
    return ResearchHosts::under(hosts.secWww, archivePath(cik, filing.accession) + QLatin1Char('/') +
                                                  QString::fromUtf8(QUrl::toPercentEncoding(filing.accession)) +
                                                  QStringLiteral("-index-headers.html"));
}

QString Edgar::documentURL(const ResearchHosts &hosts, qint64 cik, const QString &accession, const QString &file)
{
    // A slash in the file name is encoded too, so a name read from an index remains a single
    // segment below the filing's folder.
    return ResearchHosts::under(hosts.secWww, archivePath(cik, accession) + QLatin1Char('/') +
                                                  QString::fromUtf8(QUrl::toPercentEncoding(file, "._-~")))
        .toString();
}

QFuture<std::optional<QByteArray>> Edgar::get(const QUrl &url) const
{
    // Refused before the gate is asked, so a URL that could not be sent never reaches it.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return readyEdgar(std::optional<QByteArray>());
    try {
        // An empty gate lets the request through. Whatever the gate throws ends here as an absent
        // result, so callers of get need no handler of their own.
        if (gate)
            gate();
    } catch (...) {
        return readyEdgar(std::optional<QByteArray>());
    }
    HTTPRequest request;
    request.url = url;
    request.headers.append({"User-Agent", userAgent().toUtf8()});
    auto promise = ResearchPromises::started<std::optional<QByteArray>>();
    RecordingFutures::whenEnded(owner, requests.send(request, requestLimit), [promise, url](const QFuture<HTTPResponse> &ended) {
        std::exception_ptr error;
        const std::optional<HTTPResponse> response = RecordingFutures::valueOf(ended, error);
        // A response can be missing because the transfer failed, in which case the log line
        // describes the error, or be present with another status, which the log line gives
        // instead.
        if (!response || response->status != 200) {
            qCInfo(lcAI) << "An SEC file was not obtained:" << url.path()
                         << (response ? QStringLiteral("HTTP %1").arg(response->status) : RecordingFutures::describe(error));
            return ResearchPromises::settle(promise, std::optional<QByteArray>());
        }
        // An empty body with status 200 is still a present value; only the optional itself tells
        // callers that nothing was obtained.
        ResearchPromises::settle(promise, std::optional<QByteArray>(response->body));
    });
    return promise->future();
}

QFuture<std::optional<Edgar::Listing>> Edgar::companies() const
{
    // A list is served from the cache while its age is below a day; at exactly 86,400 seconds it
    // is fetched again.
    if (cache->listing && cache->at.isValid() &&
        cache->at.msecsTo(clock.now()) < std::chrono::milliseconds(listLife).count())
        return readyEdgar(cache->listing);
    auto promise = ResearchPromises::started<std::optional<Listing>>();
    // The continuation holds its own shared pointer to the cache and does not touch this client,
    // which may be gone by the time the response arrives.
    RecordingFutures::whenEnded(owner, get(ResearchHosts::under(hosts.secWww, QStringLiteral("/files/company_tickers.json"))),
                                [promise, cache = cache, owner = owner, &clock = clock](const QFuture<std::optional<QByteArray>> &ended) {
        std::exception_ptr error;
        // Two layers are flattened here: the outer optional is empty when the future failed, the
        // inner one when get had nothing to give.
        const std::optional<QByteArray> data = RecordingFutures::valueOf(ended, error).value_or(std::nullopt);
        if (!data || data->size() > ResearchRequests::jsonLimit)
            return ResearchPromises::settle(promise, std::optional<Listing>());
        // Only the parsing is handed off. The cache is written in the continuation, so the pooled
        // function works on its own copy of the data and shares nothing.
        OffThread::run(owner, [data] { return parseCompanies(*data); },
                       [promise, cache, &clock](Listing listing) {
                           // A list without companies counts as not obtained and is not stored, so
                           // an earlier list stays in the cache and the next call with no fresh
                           // list asks again.
                           if (listing.companies.isEmpty())
                               return ResearchPromises::settle(promise, std::optional<Listing>());
                           cache->listing = listing;
                           cache->at = clock.now();
                           ResearchPromises::settle(promise, std::optional<Listing>(std::move(listing)));
                       });
    });
    return promise->future();
}

namespace {

// Only a name of one to five capitals is taken for a ticker, so only such tickers are kept for finding.
bool askableTicker(const QString &ticker)
{
    // The test for emptiness is needed because all_of is true for an empty string. "ABC" passes;
    // "abc", "AB-C" and "ABCDEF" do not.
    return !ticker.isEmpty() && ticker.size() <= 5 &&
           std::all_of(ticker.cbegin(), ticker.cend(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

// Keeps the first position seen for a key and marks the key once a different registrant uses it;
// the mark is not taken back. For registrants 5, 5 and 9 under one key, the place stays at the
// first 5, the second 5 changes nothing, and 9 sets `shared`.
void placeIn(QHash<QString, Edgar::Place> &places, const QString &key, qsizetype at, const QList<Edgar::Company> &companies)
{
    const auto known = places.find(key);
    if (known == places.end())
        places.insert(key, {at, false});
    else if (companies.at(known->first).cik != companies.at(at).cik)
        known->shared = true;
}

} // namespace

Edgar::Listing Edgar::parseCompanies(const QByteArray &data)
{
    Listing listing;
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return listing;
    const QJsonObject top = document.object();
    listing.companies.reserve(top.size());
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) {
        // A member that is not an object voids the whole list, whereas an object lacking one of
        // the three fields, or holding another type in it, is merely skipped below.
        if (!it->isObject())
            return {};
        const QJsonObject entry = it->toObject();
        const QJsonValue cik = entry.value(QLatin1String("cik_str"));
        const QJsonValue ticker = entry.value(QLatin1String("ticker"));
        const QJsonValue title = entry.value(QLatin1String("title"));
        if (!cik.isDouble() || !ticker.isString() || !title.isString())
            continue;
        listing.companies.append({qint64(cik.toDouble()), title.toString(), ticker.toString()});
    }
    // Sorting by number and then ticker makes the result independent of the order of the file's
    // members. It also places a registrant's listings side by side, which the reuse of the key
    // below depends on, and makes the first place of a key that of the lowest number.
    std::stable_sort(listing.companies.begin(), listing.companies.end(), [](const Company &a, const Company &b) {
        return a.cik != b.cik ? a.cik < b.cik : a.ticker < b.ticker;
    });
    listing.byWords.reserve(listing.companies.size());
    listing.byTicker.reserve(listing.companies.size());
    // A registrant listed under several tickers has the same name each time; its words are made once.
    const Company *last = nullptr;
    QString key;
    for (qsizetype i = 0; i < listing.companies.size(); ++i) {
        const Company &company = listing.companies.at(i);
        // `key` carries over from the previous turn while both number and name are unchanged.
        // `last` points into the list, so the list must not grow or be reordered during this loop.
        if (!last || last->cik != company.cik || last->name != company.name)
            key = LinkMatch::companyKey(company.name);
        // A name that leaves no words has no entry here, but its company can still be found by
        // ticker.
        if (!key.isEmpty())
            placeIn(listing.byWords, key, i, listing.companies);
        if (askableTicker(company.ticker))
            placeIn(listing.byTicker, company.ticker, i, listing.companies);
        last = &company;
    }
    return listing;
}

// Looks for the name's words first and treats the name as a ticker only when those words are not
// listed. A word key shared by two registrants therefore ends the search with no answer, even if
// the same text is also a ticker.
std::optional<Edgar::Company> Edgar::match(const QString &name, const Listing &listing)
{
    // One registrant, however many of its listings share the words or the ticker; two are no answer.
    const auto oneRegistrant = [&](const Place &place) -> std::optional<Company> {
        return place.shared ? std::nullopt : std::optional(listing.companies.at(place.first));
    };
    const QString key = LinkMatch::companyKey(name);
    if (const auto named = listing.byWords.constFind(key); !key.isEmpty() && named != listing.byWords.constEnd())
        return oneRegistrant(*named);
    // The ticker is compared as written: "ABC" is looked up, "Abc" is not.
    if (!askableTicker(name))
        return std::nullopt;
    if (const auto ticker = listing.byTicker.constFind(name); ticker != listing.byTicker.constEnd())
        return oneRegistrant(*ticker);
    return std::nullopt;
}

QList<Edgar::Filing> Edgar::recent(const QByteArray &data)
{
    // In Qt a missing or mistyped member reads as an empty object, so malformed data runs through
    // this chain without a check at each level and is caught by the test of the four arrays.
    const QJsonObject recentFilings = QJsonDocument::fromJson(data)
                                          .object()
                                          .value(QLatin1String("filings"))
                                          .toObject()
                                          .value(QLatin1String("recent"))
                                          .toObject();
    const std::optional<QStringList> forms = stringArray(recentFilings.value(QLatin1String("form")));
    const std::optional<QStringList> dates = stringArray(recentFilings.value(QLatin1String("filingDate")));
    const std::optional<QStringList> accessions = stringArray(recentFilings.value(QLatin1String("accessionNumber")));
    const std::optional<QStringList> documents = stringArray(recentFilings.value(QLatin1String("primaryDocument")));
    if (!forms || !dates || !accessions || !documents)
        return {};
    // The items are optional, unlike the four arrays above: when they are missing or too few, the
    // filing is kept with no items.
    const QJsonArray items = recentFilings.value(QLatin1String("items")).toArray();
    // The arrays are columns of one table, so rows are read only as far as the shortest column
    // reaches.
    const qsizetype n = std::min({forms->size(), dates->size(), accessions->size(), documents->size()});
    QList<Filing> list;
    list.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        QStringList pieces;
        const QString text = i < items.size() ? items.at(i).toString() : QString();
        // "2.02, 9.01" becomes "2.02" and "9.01". Without the trimming, an item after a space
        // would fail the exact comparison in resultsFiling.
        for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
            pieces.append(TextUnits::trimChars(piece, u" \t"));
        list.append({forms->at(i), dates->at(i), accessions->at(i), documents->at(i), pieces});
    }
    // Dates are compared as text, which is chronological for dates written year first. Filings of
    // the same day keep the file's order. resultsFiling and links take the first match as the
    // newest, so they depend on this order.
    std::stable_sort(list.begin(), list.end(), [](const Filing &a, const Filing &b) { return a.date > b.date; });
    return list;
}

// Picks the file of the press release from a filing's index: an HTML document of a type beginning
// with "EX-99", preferring "EX-99.1", then plain "EX-99", then the others.
std::optional<QString> Edgar::exhibit(const QString &index)
{
    QString text = index;
    // The index may show its tags as escaped text, so the angle brackets are restored before the
    // tags are searched for.
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    const QStringList pieces = text.split(QStringLiteral("<DOCUMENT>"));
    if (pieces.size() < 2)
        return std::nullopt;
    std::optional<QString> kept;
    int keptRank = 3;
    // Piece 0 is what precedes the first document tag and describes no document.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const std::optional<QStringList> type = Rx::first(QStringLiteral("<TYPE>\\s*([^\\s<]+)"), pieces.at(i));
        const std::optional<QStringList> file = Rx::first(QStringLiteral("<FILENAME>\\s*([^\\s<]+)"), pieces.at(i));
        if (!type || !file)
            continue;
        const QString kind = type->at(1).toUpper();
        const QString lowerFile = file->at(1).toLower();
        if (!kind.startsWith(QLatin1String("EX-99")) ||
            !(lowerFile.endsWith(QLatin1String(".htm")) || lowerFile.endsWith(QLatin1String(".html"))))
            continue;
        const int rank = kind == QLatin1String("EX-99.1") ? 0 : kind == QLatin1String("EX-99") ? 1 : 2;
        // Only a strictly better rank replaces the kept file, so the first of equals wins. Types
        // "EX-99.2", "EX-99.1", "EX-99.1" have ranks 2, 0, 0, and the second file is kept. The
        // starting rank of 3 lets any accepted document in.
        if (rank < keptRank) {
            // Kept as written; the lower-case copy serves only to test the ending.
            kept = file->at(1);
            keptRank = rank;
        }
    }
    return kept;
}

// Gives the full URL of the document exhibit() chose, which can be of another "EX-99" type when
// there is no "EX-99.1". An index that was not obtained and one without a fitting document both
// give none.
QFuture<std::optional<QString>> Edgar::exhibit991(qint64 cik, const Filing &filing) const
{
    auto promise = ResearchPromises::started<std::optional<QString>>();
    RecordingFutures::whenEnded(owner, get(indexURL(hosts, cik, filing)),
                                [promise, cik, filing, hosts = hosts](const QFuture<std::optional<QByteArray>> &ended) {
        std::exception_ptr error;
        const std::optional<QByteArray> data = RecordingFutures::valueOf(ended, error).value_or(std::nullopt);
        const std::optional<QString> name = data ? exhibit(QString::fromUtf8(*data)) : std::nullopt;
        ResearchPromises::settle(promise, name ? std::optional(documentURL(hosts, cik, filing.accession, *name)) : std::nullopt);
    });
    return promise->future();
}

std::optional<Edgar::Filing> Edgar::resultsFiling(const QList<Filing> &list)
{
    // The first match is the newest only if the list is sorted as recent() leaves it. The form
    // must be equal, so an amended "8-K/A" does not count.
    for (const Filing &filing : list)
        if (filing.form == QLatin1String("8-K") && filing.items.contains(QStringLiteral("2.02")))
            return filing;
    return std::nullopt;
}

QList<Links::Link> Edgar::links(const Company &company, const QList<Filing> &list,
                                const std::optional<QString> &exhibitURL, const ResearchHosts &hosts)
{
    // Without a 10-K the registrant gets no links at all, even when it has an announcement of
    // results.
    if (std::none_of(list.cbegin(), list.cend(), [](const Filing &f) { return f.form == QLatin1String("10-K"); }))
        return {};
    const QString shown = LinkMatch::displayName(company.name);
    QList<Links::Link> out;
    if (const std::optional<Filing> results = resultsFiling(list))
        out.append({QStringLiteral("Earnings release"), shown + QStringLiteral(" earnings release"),
                    exhibitURL.value_or(documentURL(hosts, company.cik, results->accession, results->document)),
                    QStringLiteral("8-K, ") + results->date});
    // The newest filing of each form, in this fixed order, with missing forms left out. If the
    // newest 8-K is also the announcement of results, it appears both here and as the earnings
    // release.
    for (const QString &form : {QStringLiteral("10-K"), QStringLiteral("10-Q"), QStringLiteral("8-K")}) {
        const auto found = std::find_if(list.cbegin(), list.cend(), [&](const Filing &f) { return f.form == form; });
        if (found != list.cend())
            out.append({form, shown + QLatin1Char(' ') + form,
                        documentURL(hosts, company.cik, found->accession, found->document), found->date});
    }
    return out;
}

QFuture<std::optional<QList<Links::Link>>> Edgar::filings(const Company &company) const
{
    using Result = std::optional<QList<Links::Link>>;
    auto promise = ResearchPromises::started<Result>();
    // The lambdas hold a copy of the client, so the chain of requests can go on after the object
    // it was started from is gone.
    RecordingFutures::whenEnded(owner, get(submissionsURL(hosts, company.cik)),
                                [client = *this, promise, company](const QFuture<std::optional<QByteArray>> &ended) {
        std::exception_ptr error;
        const std::optional<QByteArray> data = RecordingFutures::valueOf(ended, error).value_or(std::nullopt);
        if (!data || data->size() > ResearchRequests::jsonLimit)
            return ResearchPromises::settle(promise, Result());
        OffThread::run(client.owner, [data] { return recent(*data); }, [client, promise, company](QList<Filing> list) {
            const std::optional<Filing> results = resultsFiling(list);
            // The exhibit's index is requested only when its answer can change something: there
            // must be an announcement of results and a 10-K, without which links() is empty.
            if (!results || links(company, list, std::nullopt, client.hosts).isEmpty())
                return ResearchPromises::settle(promise, Result(links(company, list, std::nullopt, client.hosts)));
            RecordingFutures::whenEnded(client.owner, client.exhibit991(company.cik, *results),
                                        [client, promise, company, list](const QFuture<std::optional<QString>> &found) {
                                            std::exception_ptr none;
                                            const std::optional<QString> url =
                                                RecordingFutures::valueOf(found, none).value_or(std::nullopt);
                                            // A missing exhibit is no failure: with no URL,
                                            // links() points the earnings release at the filing's
                                            // primary document.
                                            ResearchPromises::settle(promise, Result(links(company, list, url, client.hosts)));
                                        });
        });
    });
    return promise->future();
}
