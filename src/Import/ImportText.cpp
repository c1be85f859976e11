// The regular-expression and outside-code helpers of the folder import, which the readers share.
#include "Import/MarkdownFolderImporter.h"

namespace {

QRegularExpression compiled(const char *pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

QStringList groupsOf(const QRegularExpressionMatch &match)
{
    QStringList groups;
    const int count = match.lastCapturedIndex();
    const int all = match.regularExpression().captureCount();
    groups.reserve(all + 1);
    for (int i = 0; i <= all; ++i)
        groups << (i <= count && match.capturedStart(i) >= 0 ? match.captured(i) : QString());
    return groups;
}

bool startsFence(QStringView trimmed) { return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~"); }

QStringView trimmedSpacesAndTabs(QStringView line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

// Plain lines with their inline code spans kept as written.
void flush(QString &out, QString &buffer, const std::function<QString(const QString &)> &transform)
{
    qsizetype pos = 0;
    for (;;) {
        const qsizetype tick = buffer.indexOf(u'`', pos);
        if (tick < 0) {
            out += transform(buffer.mid(pos));
            break;
        }
        out += transform(buffer.mid(pos, tick - pos));
        qsizetype runEnd = tick;
        while (runEnd < buffer.size() && buffer[runEnd] == u'`')
            ++runEnd;
        const QStringView run = QStringView(buffer).mid(tick, runEnd - tick);
        const qsizetype closing = buffer.indexOf(run, runEnd);
        if (closing >= 0) {
            out += QStringView(buffer).mid(tick, closing + run.size() - tick);
            pos = closing + run.size();
        } else {
            out += run;
            pos = runEnd;
        }
    }
    buffer.clear();
}

} // namespace

const QRegularExpression &MarkdownFolderImporter::embedPattern()
{
    static const QRegularExpression pattern = compiled(R"(!\[\[([^\]\|#]+)(#[^\]\|]*)?(\|[^\]]*)?\]\])");
    return pattern;
}

const QRegularExpression &MarkdownFolderImporter::wikiLinkPattern()
{
    static const QRegularExpression pattern = compiled(R"(\[\[([^\]\|#]+)(#[^\]\|]*)?(\|([^\]]*))?\]\])");
    return pattern;
}

const QRegularExpression &MarkdownFolderImporter::markdownLinkPattern()
{
    static const QRegularExpression pattern = compiled(R"((!?)\[([^\]]*)\]\(<?([^)\s>]+)>?(\s+"[^"]*")?\))");
    return pattern;
}

const QRegularExpression &MarkdownFolderImporter::tagPattern()
{
    static const QRegularExpression pattern = compiled(R"((?<![\w/#&\[(])#([A-Za-z][\w/-]*))");
    return pattern;
}

QList<QStringList> MarkdownFolderImporter::matches(const QString &text, const QRegularExpression &pattern)
{
    QList<QStringList> found;
    if (!pattern.isValid())
        return found;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        found << groupsOf(it.next());
    return found;
}

QString MarkdownFolderImporter::replace(const QString &text, const QRegularExpression &pattern,
                                        const std::function<QString(const QStringList &)> &transform)
{
    if (!pattern.isValid())
        return text;
    QString out;
    qsizetype cursor = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(cursor, match.capturedStart(0) - cursor);
        out += transform(groupsOf(match));
        cursor = match.capturedEnd(0);
    }
    if (cursor == 0)
        return text;
    out += QStringView(text).mid(cursor);
    return out;
}

QString MarkdownFolderImporter::transformOutsideCode(const QString &text,
                                                     const std::function<QString(const QString &)> &transform)
{
    QString out, buffer, fence;
    out.reserve(text.size());
    bool inFence = false;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype nl = text.indexOf(u'\n', pos);
        const qsizetype end = nl < 0 ? text.size() : nl + 1;
        const QStringView withBreak = QStringView(text).mid(pos, end - pos);
        const QStringView line = nl < 0 ? withBreak : withBreak.chopped(1);
        const QStringView trimmed = trimmedSpacesAndTabs(line);
        if (inFence) {
            out += withBreak;
            if (trimmed.startsWith(fence) &&
                std::all_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return c == fence[0]; }))
                inFence = false;
        } else if (startsFence(trimmed)) {
            flush(out, buffer, transform);
            qsizetype length = 0;
            while (length < trimmed.size() && (trimmed[length] == u'`' || trimmed[length] == u'~'))
                ++length;
            fence = trimmed.left(length).toString();
            out += withBreak;
            inFence = true;
        } else {
            buffer += withBreak;
        }
        if (nl < 0)
            break;
        pos = end;
    }
    flush(out, buffer, transform);
    return out;
}

bool MarkdownFolderImporter::isRelativeLink(const QString &destination)
{
    // "tel:", "sms:", "geo:", "mailto:" and every other scheme name something other than a file of the folder.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    return !destination.contains(u"://") && !scheme.match(destination).hasMatch() && !destination.startsWith(u'#') &&
           !destination.startsWith(u'/');
}
