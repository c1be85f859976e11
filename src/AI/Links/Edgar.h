#pragma once

#include "AI/Links/LinkRecords.h"
#include "AI/Research/ResearchHosts.h"
#include "AI/Research/ResearchRequests.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class QObject;

// The SEC's public EDGAR files, without key or account: the list of listed companies (kept a day), the one
// registrant a company name denotes, its recent filings, and the press release of its latest results.
// Every request carries our name and a contact address, waits at most 15 s in all, and goes only while the
// gate allows; the list is read, sorted and each company's words made once per fetch on the work pool.
// Thread: the client's futures are fulfilled on `owner`'s thread (the main thread); the statics are pure.
// Failure: nothing throws; what was not obtained is absent, what was obtained but holds nothing usable empty.
class Edgar {
public:
    struct Company {
        qint64 cik = 0;
        QString name;
        QString ticker;
        bool operator==(const Company &) const = default;
    };
    struct Filing {
        QString form;
        QString date;
        QString accession;
        QString document;
        QStringList items;
        bool operator==(const Filing &) const = default;
    };
    // Where the first company of a key stands in the sorted list, and whether another registrant shares it.
    struct Place {
        qsizetype first = 0;
        bool shared = false;
        bool operator==(const Place &) const = default;
    };
    // The company list as sorted, with each company's identifying words made once into the key that finds
    // it (LinkMatch::companyKey), and its ticker.
    struct Listing {
        QList<Company> companies;
        QHash<QString, Place> byWords;
        QHash<QString, Place> byTicker;
    };
    // The last list fetched and when; shared by every client of one engine.
    struct ListCache {
        std::optional<Listing> listing;
        QDateTime at;
    };

    static constexpr std::chrono::seconds requestLimit{15};
    static constexpr std::chrono::seconds listLife{86400};

    ResearchRequests &requests;
    ResearchHosts hosts;
    Clock &clock;
    std::shared_ptr<ListCache> cache;
    QObject *owner;
    // Checked right before each request; a throw keeps the request from going (the result is absent).
    ResearchGate gate;

    QFuture<std::optional<Listing>> companies() const;
    QFuture<std::optional<QList<Links::Link>>> filings(const Company &company) const;
    QFuture<std::optional<QByteArray>> get(const QUrl &url) const;
    QFuture<std::optional<QString>> exhibit991(qint64 cik, const Filing &filing) const;

    static QString userAgent();
    static Listing parseCompanies(const QByteArray &data);
    static std::optional<Company> match(const QString &name, const Listing &listing);
    static QList<Filing> recent(const QByteArray &data);
    static std::optional<QString> exhibit(const QString &index);
    // The links of a registrant's filings, `exhibitURL` being the results release found for its latest
    // announcement of results (none: that filing's primary document).
    static QList<Links::Link> links(const Company &company, const QList<Filing> &list,
                                    const std::optional<QString> &exhibitURL, const ResearchHosts &hosts);
    // The latest announcement of results: the newest "8-K" with item "2.02".
    static std::optional<Filing> resultsFiling(const QList<Filing> &list);

    static QUrl submissionsURL(const ResearchHosts &hosts, qint64 cik);
    static QUrl indexURL(const ResearchHosts &hosts, qint64 cik, const Filing &filing);
    static QString documentURL(const ResearchHosts &hosts, qint64 cik, const QString &accession, const QString &file);
};
