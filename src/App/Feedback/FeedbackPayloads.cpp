/*
 * Turns facts, answers and crash text into the JSON bodies that are posted, and decides the
 * address they go to. `crash` scrubs and cuts its report itself, while `feedback` fills in only
 * the facts and leaves the answers to its caller, who must pass the message through `scrub`. Both
 * overloads of `json` leave out absent optional fields. The order of steps in `scrub` matters,
 * since each step works on the text the one before it left.
 */
#include "App/Feedback/FeedbackPayloads.h"

#include "App/Feedback/Feedback.h"
#include "Net/StandInAddress.h"
#include "Platform/KeyFormats.h"
#include "Platform/ProductSite.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

namespace FeedbackPayloads {

namespace {

const QString kPath = QStringLiteral("/webhook/velt-feedback-7b1e0f94d26c8a53e0b7d41f96a2c85e");

// The rest of a path: it ends at a quote or the end of the line.
const QString kRestOfPath = QStringLiteral("[^\"'\\n]*");

void put(QJsonObject &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// `QJsonObject` keeps its keys sorted, so equal bodies give equal bytes whatever the order of the
// inserts. `FeedbackOutbox::withdraw` compares whole bodies byte by byte.
QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The token shapes the key formats do not know: a web token, the code host's five token kinds, the chat
// service's tokens, the payment service's keys, and any assignment to a secret-sounding name.
const QList<QRegularExpression> &tokenShapes()
{
    // A match is replaced whole, name included: "password = example1" becomes "[key removed]". The
    // last shape needs six characters after the sign, so "token: abc" stays.
    static const QList<QRegularExpression> shapes{
        QRegularExpression(QStringLiteral("eyJ[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}")),
        QRegularExpression(QStringLiteral("\\b(?:ghp|gho|ghu|ghs|github_pat)_[A-Za-z0-9_]{16,}")),
        QRegularExpression(QStringLiteral("\\bxox[abprs]-[A-Za-z0-9-]{10,}")),
        QRegularExpression(QStringLiteral("\\b(?:pk|sk|rk)_(?:live|test)_[A-Za-z0-9]{10,}")),
        QRegularExpression(QStringLiteral("\\b(api[_-]?key|secret|password|token)\\s*[:=]\\s*\\S{6,}"),
                           QRegularExpression::CaseInsensitiveOption),
    };
    return shapes;
}

} // namespace

QUrl receiver() { return QUrl(ProductSite::address(kPath)); }

QUrl endpoint(const QUrl &base)
{
    if (base.isEmpty())
        return receiver();
    QUrl url = base;
    // Only the path is replaced: scheme, host and port stay those of `base`, and a path it had is
    // dropped.
    url.setPath(kPath);
    return url;
}

QUrl endpoint() { return endpoint(standInAddress("VELT_FEEDBACK_BASE")); }

QByteArray json(const Feedback &body)
{
    QJsonObject object;
    object.insert(QLatin1String("type"), body.type);
    put(object, "rating", body.rating);
    put(object, "has_bug", body.hasBug);
    put(object, "message", body.message);
    put(object, "account_email", body.accountEmail);
    put(object, "provider", body.provider);
    object.insert(QLatin1String("app_version"), body.appVersion);
    object.insert(QLatin1String("build"), body.build);
    put(object, "commit", body.commit);
    object.insert(QLatin1String("macos_version"), body.macOSVersion);
    return compact(object);
}

QByteArray json(const Crash &body)
{
    QJsonObject object;
    object.insert(QLatin1String("type"), body.type);
    object.insert(QLatin1String("crash_report"), body.crashReport);
    object.insert(QLatin1String("app_version"), body.appVersion);
    object.insert(QLatin1String("build"), body.build);
    put(object, "commit", body.commit);
    object.insert(QLatin1String("macos_version"), body.macOSVersion);
    return compact(object);
}

QString appVersion() { return BuildFacts::compiled().version.value_or(QStringLiteral("dev")); }
QString build() { return BuildFacts::compiled().build.value_or(QStringLiteral("0")); }
std::optional<QString> commit() { return BuildFacts::compiled().commit; }
QString macOSVersion() { return QSysInfo::prettyProductName(); }

QString scrub(const QString &text, const QString &home, const QString &library)
{
    QString out = text;
    // The library goes before the home folder, because once the home is "~" a library inside it
    // would no longer match. With the library /home/me/Notes, the text "/home/me/Notes/a.md" in
    // quotes becomes "[notes folder]/[removed]", still in quotes. Without a closing quote the rest
    // of the line goes too. An empty library must be skipped, as its pattern would match any text.
    if (!library.isEmpty())
        out.replace(QRegularExpression(QRegularExpression::escape(library) + kRestOfPath),
                    QStringLiteral("[notes folder]/[removed]"));
    // Works without knowing the library's place: "/data/Notes Library/a.md" becomes "/data/Notes
    // Library/[removed]".
    out.replace(QRegularExpression(QStringLiteral("(Notes Library)/") + kRestOfPath), QStringLiteral("\\1/[removed]"));
    // The user's own home comes first, or the patterns below would turn it into /home/USER instead
    // of "~".
    out = ::Feedback::withHomeAsTilde(out, home);
    // Other users' homes, as this system and the one the text may come from name them.
    static const QRegularExpression linuxHomes(QStringLiteral("/home/[^/\\s\"]+"));
    static const QRegularExpression otherHomes(QStringLiteral("/Users/[^/\\s\"]+"));
    out.replace(linuxHomes, QStringLiteral("/home/USER"));
    out.replace(otherHomes, QStringLiteral("/Users/USER"));
    out = KeyFormats::redact(out);
    for (const QRegularExpression &shape : tokenShapes())
        out.replace(shape, QStringLiteral("[key removed]"));
    return out;
}

Crash crash(const QString &report, const QString &library)
{
    Crash body;
    // Scrubbed before the cut: a cut through a key could leave a piece too short for its pattern,
    // and that piece would be sent.
    body.crashReport = scrub(report, QDir::homePath(), library).left(kCrashReportChars);
    body.appVersion = appVersion();
    body.build = build();
    body.commit = commit();
    body.macOSVersion = macOSVersion();
    return body;
}

Feedback feedback()
{
    Feedback body;
    body.appVersion = appVersion();
    body.build = build();
    body.commit = commit();
    body.macOSVersion = macOSVersion();
    return body;
}

} // namespace FeedbackPayloads
