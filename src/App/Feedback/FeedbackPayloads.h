#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The two bodies the feedback service takes, the address they go to and the scrubber every text passes
// before it is written into one. JSON keys are the service's names (`macos_version` included: the service
// reads that name whatever the system).
// Thread: any. Failure: none; a fact that cannot be read has its fallback.
namespace FeedbackPayloads {

struct Feedback {
    QString type = QStringLiteral("feedback");
    std::optional<QString> rating;       // "1" … "4"
    std::optional<QString> hasBug;       // "yes" or "no"
    std::optional<QString> message;      // trimmed and scrubbed, never empty
    std::optional<QString> accountEmail; // the system has none on Linux
    std::optional<QString> provider;
    QString appVersion;
    QString build;
    std::optional<QString> commit;
    QString macOSVersion;
    bool operator==(const Feedback &) const = default;
};

struct Crash {
    QString type = QStringLiteral("crash");
    QString crashReport;
    QString appVersion;
    QString build;
    std::optional<QString> commit;
    QString macOSVersion;
    bool operator==(const Crash &) const = default;
};

// How much of a crash report goes, counted after scrubbing.
inline constexpr qsizetype kCrashReportChars = 100000;

// The service's own address on the product's host.
QUrl receiver();
// The address every body is posted to: `receiver`, or the same path on the stand-in the environment's
// "VELT_FEEDBACK_BASE" names (loopback http or any https only, so that no setting sends a body in the clear).
QUrl endpoint();
// `receiver`'s path on `base`, or `receiver` when `base` is empty.
QUrl endpoint(const QUrl &base);

// One compact JSON object, keys sorted, absent fields left out, "/" not escaped.
QByteArray json(const Feedback &body);
QByteArray json(const Crash &body);

// The facts, read afresh: the version ("dev"), the build ("0"), the commit (absent) and the system's name.
QString appVersion();
QString build();
std::optional<QString> commit();
QString macOSVersion();

// The library's paths, the default library's, the home folder ("~"), other users' homes, every key-shaped
// text and token, in that order. `library` may be empty.
QString scrub(const QString &text, const QString &home, const QString &library = {});

// A crash report's body: scrubbed with the user's home, cut to its first `kCrashReportChars`.
Crash crash(const QString &report, const QString &library = {});
// A feedback body with the facts filled in.
Feedback feedback();

} // namespace FeedbackPayloads
