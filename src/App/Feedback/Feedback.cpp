#include "App/Feedback/Feedback.h"

#include "App/Core/AppLog.h"
#include "Platform/KeyFormats.h"
#include "Platform/ProductSite.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// A URL query's characters, less those that would split the query or end it.
QString encoded(const QString &text)
{
    static const QByteArray allowed = QByteArrayLiteral("!$'()*,-./:;@_~");
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(allowed));
}

// Every line end becomes one CR LF: a body that already holds CR LF must not gain a second CR.
QString withMailLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

// How much of an attachment a mailto address carries: mail programs refuse much longer addresses.
constexpr qsizetype kMailtoAttachmentChars = 6000;

} // namespace

BuildFacts BuildFacts::compiled()
{
    BuildFacts facts;
#ifdef VELT_VERSION
    facts.version = QStringLiteral(VELT_VERSION);
#endif
#ifdef VELT_BUILD
    facts.build = QStringLiteral(VELT_BUILD);
#endif
#ifdef VELT_COMMIT
    facts.commit = QStringLiteral(VELT_COMMIT);
#endif
    return facts;
}

namespace Feedback {

QString supportAddress() { return QStringLiteral("support@") + ProductSite::host(); }

std::optional<QUrl> mailtoURL(const QString &subject, const QString &body)
{
    const QString text = QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + encoded(subject)
                         + QStringLiteral("&body=") + encoded(withMailLineEnds(body));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString appVersion(const BuildFacts &facts)
{
    const QString commit = facts.commit ? QStringLiteral(", ") + *facts.commit : QString();
    return facts.version.value_or(QStringLiteral("dev")) + QStringLiteral(" (") + facts.build.value_or(QStringLiteral("-"))
           + commit + u')';
}

QString appVersion() { return appVersion(BuildFacts::compiled()); }

QString computerModel(const QString &productNameFile)
{
    QFile file(productNameFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QByteArray raw = file.read(256);
    const QString model = QString::fromUtf8(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'))).trimmed();
    return model.isEmpty() ? QStringLiteral("unknown") : model;
}

QString computerModel() { return computerModel(QStringLiteral("/sys/devices/virtual/dmi/id/product_name")); }

MailDraft email(const QString &aiType, const QString &message)
{
    const QString body = QStringLiteral("Hello Velt team,\n\n") + message
                         + QStringLiteral("\n\n\n— About this device —\nVelt version: ") + appVersion()
                         + QStringLiteral("\nLinux: ") + QSysInfo::prettyProductName()
                         + QStringLiteral("\nComputer model: ") + computerModel() + QStringLiteral("\nAI connection: ")
                         + aiType;
    return {QStringLiteral("Velt feedback"), KeyFormats::redact(body)};
}

MailHandOff MailHandOff::system()
{
    return {
        .findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); },
        .start = [](const QString &program,
                    const QStringList &arguments) { return QProcess::startDetached(program, arguments); },
        .open = [](const QString &target) { QProcess::startDetached(QStringLiteral("xdg-open"), {target}); },
    };
}

void MailHandOff::compose(const MailDraft &draft, const QString &attachment) const
{
    if (const QString program = findProgram(QStringLiteral("xdg-email")); !program.isEmpty()) {
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), draft.subject,
                              QStringLiteral("--body"), draft.body};
        if (!attachment.isEmpty())
            arguments << QStringLiteral("--attach") << attachment;
        arguments << supportAddress();
        if (start(program, arguments))
            return;
        qCWarning(lcApp) << "xdg-email could not be started; the mail goes as a mailto address";
    }
    QString body = draft.body;
    if (!attachment.isEmpty()) {
        QFile file(attachment);
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        body += QStringLiteral("\n\n") + text.left(kMailtoAttachmentChars);
    }
    if (const std::optional<QUrl> url = mailtoURL(draft.subject, body))
        open(url->toString(QUrl::FullyEncoded));
}

} // namespace Feedback
