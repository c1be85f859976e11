#include "AI/CleanView/CleanLayers.h"

#include "Markdown/PanelMarkdown.h"
#include "Platform/Prefs.h"
#include "Platform/RelativeDate.h"

#include <QRegularExpression>

namespace CleanLayers {

namespace {
const QString layerKey = QStringLiteral("layerMode");

// A label wraps only between words: a long address or a run of characters without a space would widen the
// card past its column, so it gets a zero-width break every so many characters (tags and entities kept whole).
QString breakLongWords(const QString &html)
{
    constexpr int longest = 24;
    QString out;
    out.reserve(html.size());
    int run = 0;
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        if (c == u'<') {
            const qsizetype end = html.indexOf(u'>', i);
            const qsizetype stop = end < 0 ? html.size() - 1 : end;
            out += QStringView(html).mid(i, stop - i + 1);
            i = stop;
            continue;
        }
        if (c.isSpace()) {
            run = 0;
            out += c;
            continue;
        }
        if (run == longest) {
            out += QChar(0x200B);
            run = 0;
        }
        ++run;
        if (c == u'&') {
            const qsizetype end = html.indexOf(u';', i);
            if (end > i && end - i <= 8) {
                out += QStringView(html).mid(i, end - i + 1);
                i = end;
                continue;
            }
        }
        out += c;
    }
    return out;
}
} // namespace

LayerMode stored(const Prefs &prefs)
{
    const std::optional<LayerMode> mode = layerModeFromRaw(prefs.string(layerKey).value_or(QString()));
    return mode.value_or(LayerMode::split);
}

void store(Prefs &prefs, LayerMode mode) { prefs.set(layerKey, toRaw(mode)); }

QString label(LayerMode mode)
{
    switch (mode) {
    case LayerMode::raw:
        return QStringLiteral("Raw");
    case LayerMode::split:
        return QStringLiteral("Side by Side");
    case LayerMode::polished:
        return QStringLiteral("Clean");
    }
    return {};
}

LayerMode effective(LayerMode stored, bool hasCleanVersion) { return hasCleanVersion ? stored : LayerMode::raw; }

std::optional<QString> cleaningText(const EngineState &state, const QString &pageID,
                                    const std::optional<QString> &progressLine)
{
    if (state.kind != EngineState::Kind::working || state.text != pageID)
        return std::nullopt;
    if (progressLine && !progressLine->isEmpty())
        return progressLine;
    return QStringLiteral("Cleaning up…");
}

QString heading(const PolishedSection &section)
{
    return section.heading.isEmpty() ? QStringLiteral("Section") : section.heading;
}

std::optional<QString> replacesTitle(const PolishedSection &section)
{
    const qsizetype n = section.source.size();
    if (n == 0)
        return std::nullopt;
    return QStringLiteral("Replaces %1 raw line%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

QString caption(const PolishedLayer &layer, const QDateTime &now)
{
    QStringList words = layer.model.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString &word : words)
        word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ') + QStringLiteral(" · ") + RelativeDate::since(layer.generated, now) +
           QStringLiteral(" · your raw notes are unchanged");
}

bool canAcceptAll(const std::optional<PolishedLayer> &layer)
{
    return layer && std::any_of(layer->sections.cbegin(), layer->sections.cend(),
                                [](const PolishedSection &s) { return !s.accepted; });
}

bool isSafeLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString sectionText(const QString &markdown)
{
    // The fragment's anchors are the only markup with an address; the rest of the AI's text arrives escaped.
    static const QRegularExpression anchor(QStringLiteral("<a href=\"([^\"]*)\">(.*?)</a>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    const QString html = panelMarkdown(markdown);
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = anchor.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(html).mid(from, m.capturedStart() - from);
        const QString href = m.captured(1);
        // The address was escaped for the attribute; the link's test reads the address itself.
        QString address = href;
        address.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out += isSafeLink(QUrl(address, QUrl::StrictMode)) ? m.captured(0) : m.captured(2);
        from = m.capturedEnd();
    }
    out += QStringView(html).mid(from);
    return breakLongWords(out);
}

QString highlightKey(const QString &pageID, const PolishedSection &section)
{
    return pageID + QStringLiteral("|section|") + section.id;
}

} // namespace CleanLayers
