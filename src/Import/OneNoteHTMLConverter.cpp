#include "Import/OneNoteHTMLConverter.h"

#include "Import/ImportText.h"
#include "Import/Multipart.h"
#include "Import/OneNoteHTMLNodes.h"
#include "Storage/DateCoding.h"
#include "Storage/LibraryStore.h"
#include "Storage/Naming.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>

using namespace OneNoteHTMLNodes;

// ---- Helpers

std::optional<bool> OneNoteHTMLConverter::todoState(const QString &dataTag)
{
    for (const QString &raw : dataTag.split(u',', Qt::SkipEmptyParts)) {
        const QString piece = trimSpacesAndTabs(raw);
        if (piece == u"to-do")
            return false;
        if (piece == u"to-do:completed")
            return true;
        if (piece.startsWith(u"to-do"))
            return piece.endsWith(u":completed");
    }
    return std::nullopt;
}

MD::Inlines OneNoteHTMLConverter::trim(const MD::Inlines &input)
{
    MD::Inlines list = MD::normalize(input);
    auto textAt = [&list](qsizetype i) { return std::get_if<MD::Inline::Text>(&list[i].value); };
    if (!list.isEmpty()) {
        if (auto *first = textAt(0))
            first->string = trimSpacesLeft(first->string);
        if (auto *last = textAt(list.size() - 1))
            last->string = trimSpacesRight(last->string);
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (!std::holds_alternative<MD::Inline::HardBreak>(list[i].value))
            continue;
        if (i > 0)
            if (auto *before = textAt(i - 1))
                before->string = trimSpacesRight(before->string);
        if (i + 1 < list.size())
            if (auto *after = textAt(i + 1))
                after->string = trimSpacesLeft(after->string);
    }
    list = MD::normalize(list);
    MD::Inlines rebuilt;
    rebuilt.reserve(list.size());
    for (const MD::Inline &element : list) {
        const auto *text = std::get_if<MD::Inline::Text>(&element.value);
        const auto *previous = rebuilt.isEmpty() ? nullptr : std::get_if<MD::Inline::Text>(&rebuilt.last().value);
        if (text && previous && previous->string.endsWith(u' ') && text->string.startsWith(u' ')) {
            const QString rest = text->string.mid(1);
            if (!rest.isEmpty())
                rebuilt.append(MD::Inline::text(rest, text->marks));
            continue;
        }
        rebuilt.append(element);
    }
    return MD::normalize(rebuilt);
}

QString OneNoteHTMLConverter::collapse(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (isWhite(c)) {
            if (!inRun)
                out += u' ';
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

QString OneNoteHTMLConverter::ext(const std::optional<QString> &mime, const QString &url, const QString &fallback)
{
    if (mime) {
        static const QHash<QString, QString> known = {
            {QStringLiteral("image/png"), QStringLiteral("png")},   {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
            {QStringLiteral("image/jpg"), QStringLiteral("jpg")},   {QStringLiteral("image/gif"), QStringLiteral("gif")},
            {QStringLiteral("image/bmp"), QStringLiteral("bmp")},   {QStringLiteral("image/tiff"), QStringLiteral("tiff")},
            {QStringLiteral("image/webp"), QStringLiteral("webp")}, {QStringLiteral("image/svg+xml"), QStringLiteral("svg")},
            {QStringLiteral("application/pdf"), QStringLiteral("pdf")}};
        const auto found = known.constFind(mime->toLower());
        if (found != known.constEnd())
            return *found;
    }
    const QUrl parsed(url);
    QString extension;
    if (parsed.isValid()) {
        const QString last = parsed.path().section(u'/', -1);
        const qsizetype dot = last.lastIndexOf(u'.');
        if (dot >= 0)
            extension = last.mid(dot + 1).toLower();
    }
    // An extension that is no plain word (a slash, a dot, a long tail) would carry the name out of the
    // assets folder or make it unusable.
    if (extension.isEmpty() || extension == u"$value" || !isSafeExtension(extension))
        return fallback;
    return extension;
}

MD::Marks OneNoteHTMLConverter::marksFromStyle(const QString &style)
{
    MD::Marks marks;
    if (style.isEmpty())
        return marks;
    const QString s = style.toLower().remove(u' ');
    auto valueOf = [&s](const QString &property) -> std::optional<QString> {
        const qsizetype at = s.indexOf(property);
        if (at < 0)
            return std::nullopt;
        const qsizetype start = at + property.size();
        const qsizetype end = s.indexOf(u';', start);
        return s.mid(start, end < 0 ? -1 : end - start);
    };
    for (const char *weight : {"font-weight:bold", "font-weight:700", "font-weight:600", "font-weight:800", "font-weight:900"})
        if (s.contains(QLatin1String(weight))) {
            marks.insert(MD::Mark::bold());
            break;
        }
    if (s.contains(u"font-style:italic"))
        marks.insert(MD::Mark::italic());
    if (s.contains(u"text-decoration:underline") || s.contains(u"text-decoration-line:underline"))
        marks.insert(MD::Mark::underline());
    if (s.contains(u"line-through"))
        marks.insert(MD::Mark::strike());
    if (const std::optional<QString> background = valueOf(QStringLiteral("background-color:"))) {
        static const QSet<QString> none = {QStringLiteral("white"),   QStringLiteral("#ffffff"), QStringLiteral("#fff"),
                                           QStringLiteral("transparent"), QStringLiteral("inherit"),
                                           QStringLiteral("none"),    QStringLiteral("rgb(255,255,255)")};
        if (!none.contains(*background))
            marks.insert(MD::Mark::highlight());
    }
    if (const std::optional<QString> family = valueOf(QStringLiteral("font-family:"))) {
        for (const char *mono : {"consolas", "courier", "monaco", "menlo", "monospace", "lucidaconsole"})
            if (family->contains(QLatin1String(mono))) {
                marks.insert(MD::Mark::code());
                break;
            }
    }
    return marks;
}

OneNoteHTMLConverter::Position OneNoteHTMLConverter::position(const QString &style)
{
    return {leadingNumber(style, QStringLiteral("top:")), leadingNumber(style, QStringLiteral("left:"))};
}

std::optional<QDateTime> OneNoteHTMLConverter::parseOneNoteDate(const QString &text)
{
    if (std::optional<QDateTime> date = DateCoding::parse(text))
        return date;
    // The formatter's patterns, by hand: seven fraction digits with or without a zone, three with one,
    // none without one. A missing zone is UTC.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{7}|\d{3}))?(Z|[+-]\d{2}:\d{2})?$)"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QString fraction = m.captured(7);
    const QString zone = m.captured(8);
    const bool allowed = (fraction.size() == 7) || (fraction.size() == 3 && !zone.isEmpty()) ||
                         (fraction.isEmpty() && zone.isEmpty());
    if (!allowed)
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     fraction.isEmpty() ? 0 : fraction.left(3).toInt());
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime utc(day, time, QTimeZone::utc());
    if (!zone.isEmpty() && zone != u"Z") {
        const int sign = zone[0] == u'-' ? -1 : 1;
        const int hours = zone.mid(1, 2).toInt();
        const int minutes = zone.mid(4, 2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        utc = utc.addSecs(-sign * (hours * 3600 + minutes * 60));
    }
    return utc;
}

QString OneNoteHTMLConverter::uniqueName(const QString &proposed)
{
    const Naming::SplitName split = Naming::splitExtension(proposed);
    QString candidate = proposed;
    for (int number = 2; m_usedNames.contains(candidate.toLower()); ++number)
        candidate = split.stem + u' ' + QString::number(number) +
                    (split.extension ? u'.' + *split.extension : QString());
    m_usedNames.insert(candidate.toLower());
    return candidate;
}

// ---- Depth

struct OneNoteHTMLConverter::Deeper {
    OneNoteHTMLConverter &converter;
    explicit Deeper(OneNoteHTMLConverter &c) : converter(c) { ++converter.m_depth; }
    ~Deeper() { --converter.m_depth; }
};

bool OneNoteHTMLConverter::tooDeep() const { return m_depth > kMaxDepth; }

MD::Inlines OneNoteHTMLConverter::flattened(Node element, const MD::Marks &marks)
{
    ++m_tooDeep;
    return {MD::Inline::text(collapse(stringValue(element)), marks)};
}

// ---- Entry points

OneNoteHTMLConverter::Result OneNoteHTMLConverter::convert(const QByteArray &data,
                                                           const std::optional<QString> &contentType)
{
    if (!contentType || !contentType->toLower().contains(u"multipart"))
        return convertHTML(data);
    const std::optional<QList<Multipart::Part>> parts = Multipart::parse(data, *contentType);
    if (!parts)
        return convertHTML(data);
    QByteArray html = data;
    for (const Multipart::Part &part : *parts)
        if (part.contentType.contains(u"html")) {
            html = part.body;
            break;
        }
    int strokes = 0;
    static const QRegularExpression trace(
        QStringLiteral(R"(<(?:inkml:)?trace(?=[\s>/])[^>]*?(?:/>|>([\s\S]*?)</(?:inkml:)?trace\s*>))"));
    for (const Multipart::Part &part : *parts) {
        if (!part.contentType.contains(u"inkml"))
            continue;
        const QString ink = QString::fromUtf8(part.body);
        for (QRegularExpressionMatchIterator it = trace.globalMatch(ink); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.capturedStart(1) < 0)
                continue;
            const QString points = match.captured(1);
            if (std::any_of(points.begin(), points.end(), [](QChar c) { return c.isNumber(); }))
                ++strokes;
        }
    }
    Result result = convertHTML(html);
    if (strokes > 0)
        result.issues.prepend(QStringLiteral("Ink drawings (") + plural(strokes, QStringLiteral("stroke")) +
                              QStringLiteral(") could not be converted \u2014 open the page in OneNote to keep them."));
    return result;
}

OneNoteHTMLConverter::Result OneNoteHTMLConverter::convertHTML(const QByteArray &data)
{
    // The parser's shared tables are set up once, before any two threads could race to do it.
    static const bool parserReady = (xmlInitParser(), true);
    Q_UNUSED(parserReady);
    Document document;
    if (!data.isEmpty() && data.size() < std::numeric_limits<int>::max()) {
        // Depth is lifted so that nothing past the parser's usual limit is silently dropped; the walk
        // below keeps its own limit.
        const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                            XML_PARSE_HUGE;
        document.doc = htmlReadMemory(data.constData(), int(data.size()), nullptr,
                                      isValidUtf8(data) ? "UTF-8" : nullptr, options);
    }
    Node root = document.doc ? xmlDocGetRootElement(document.doc) : nullptr;
    if (!root) {
        Result result;
        result.issues = {QStringLiteral("The page's content could not be read.")};
        return result;
    }

    std::optional<QString> title;
    std::optional<QDateTime> created;
    if (Node head = child(root, QStringLiteral("head"))) {
        if (Node titleElement = child(head, QStringLiteral("title")))
            title = stringValue(titleElement).trimmed();
        for (Node meta : elementsOf(head))
            if (nameOf(meta) == u"meta" && attribute(meta, "name") == QStringLiteral("created"))
                created = parseOneNoteDate(attribute(meta, "content").value_or(QString()));
    }
    Node body = child(root, QStringLiteral("body"));
    if (!body) {
        Result result;
        result.title = title;
        result.created = created;
        return result;
    }

    std::vector<Node> positioned;
    for (Node element : elementsOf(body))
        if (attribute(element, "style").value_or(QString()).contains(u"position:absolute"))
            positioned.push_back(element);
    MD::Blocks blocks;
    if (positioned.size() < 2) {
        blocks = convertBlocks(childNodes(body));
    } else {
        const auto holding = std::count_if(positioned.begin(), positioned.end(), [](Node container) {
            return !stringValue(container).trimmed().isEmpty() || hasMedia(container);
        });
        if (holding >= 2)
            m_issues.append(QStringLiteral("Free-form layout: ") + QString::number(holding) +
                            QStringLiteral(" separate note containers were merged into one column (top to bottom)."));
        std::vector<Node> ordered = positioned;
        std::stable_sort(ordered.begin(), ordered.end(), [](Node a, Node b) {
            const Position pa = position(attribute(a, "style").value_or(QString()));
            const Position pb = position(attribute(b, "style").value_or(QString()));
            if (std::abs(pa.top - pb.top) > 8)
                return pa.top < pb.top;
            return pa.left < pb.left;
        });
        static const QSet<QString> walkedWhole = {QStringLiteral("img"), QStringLiteral("object"), QStringLiteral("table"),
                                                  QStringLiteral("p"), QStringLiteral("ul"), QStringLiteral("ol")};
        for (Node container : ordered) {
            const MD::Blocks part =
                convertBlocks(walkedWhole.contains(nameOf(container)) ? Nodes{container} : childNodes(container));
            blocks.insert(blocks.end(), part.begin(), part.end());
        }
        Nodes others;
        for (Node node = body->children; node; node = node->next)
            if (std::find(positioned.begin(), positioned.end(), node) == positioned.end())
                others.push_back(node);
        const MD::Blocks rest = convertBlocks(others);
        blocks.insert(blocks.end(), rest.begin(), rest.end());
    }
    return finish(title, created, blocks);
}

OneNoteHTMLConverter::Result OneNoteHTMLConverter::finish(std::optional<QString> title,
                                                          std::optional<QDateTime> created, const MD::Blocks &blocks)
{
    if (!m_otherTags.isEmpty()) {
        QStringList entries;
        for (auto it = m_otherTags.constBegin(); it != m_otherTags.constEnd(); ++it)
            entries.append(it.key() + QStringLiteral(" \u00D7") + QString::number(it.value()));
        m_issues.append(QStringLiteral("Note tags shown as symbols: ") + entries.join(QStringLiteral(", ")) + u'.');
    }
    if (m_mixedTodoLists > 0)
        m_issues.append(plural(m_mixedTodoLists, QStringLiteral("list")) +
                        QStringLiteral(" mixed to-do and plain items; the to-dos there are shown as \u2610/\u2611 symbols."));
    for (auto it = m_unknownElements.constBegin(); it != m_unknownElements.constEnd(); ++it)
        m_issues.append(QStringLiteral("Unsupported element <") + it.key() + QStringLiteral("> \u00D7") +
                        QString::number(it.value()) + QStringLiteral(" \u2014 its text was kept, its formatting was not."));
    if (m_tooDeep > 0)
        m_issues.append(QStringLiteral("Content nested more than %1 levels deep \u00D7").arg(kMaxDepth) +
                        QString::number(m_tooDeep) + QStringLiteral(" \u2014 its text was kept, its formatting was not."));

    MD::Blocks kept;
    for (const MD::Block &block : blocks)
        if (!block.isEmpty())
            kept.push_back(block);
    QString markdown = MD::blocksToMarkdown(kept);
    if (!markdown.isEmpty())
        markdown += u'\n';
    markdown.remove(QChar(0xFFFC));

    Result result;
    result.title = std::move(title);
    result.created = std::move(created);
    result.markdown = markdown;
    result.resources = m_resources;
    result.issues = m_issues;
    return result;
}

// ---- Blocks

MD::Blocks OneNoteHTMLConverter::convertBlocks(const Nodes &nodes)
{
    Deeper deeper(*this);
    MD::Blocks blocks;
    MD::Inlines run;
    MD::ListItems todos;
    auto closeRun = [&] {
        const MD::Inlines trimmed = trim(run);
        if (!MD::isBlank(trimmed))
            blocks.push_back(MD::Block{MD::Block::Paragraph{trimmed}});
        run.clear();
    };
    auto closeTodos = [&] {
        if (!todos.empty())
            blocks.push_back(MD::Block{MD::Block::TaskList{todos}});
        todos.clear();
    };
    auto add = [&blocks](MD::Blocks more) {
        blocks.insert(blocks.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };

    for (Node node : nodes) {
        if (isText(node)) {
            const QString text = textOf(node);
            if (!text.trimmed().isEmpty()) {
                // Text between to-dos ends their list, so that it stays where it stood.
                closeTodos();
                run.append(MD::Inline::text(collapse(text)));
            }
            continue;
        }
        if (!isElement(node))
            continue;
        const QString name = nameOf(node);
        if (tooDeep()) {
            closeTodos();
            run += flattened(node, {});
            continue;
        }
        static const QSet<QString> todoNames = {QStringLiteral("p"),  QStringLiteral("h1"), QStringLiteral("h2"),
                                                QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"),
                                                QStringLiteral("h6"), QStringLiteral("div"), QStringLiteral("span")};
        if (const std::optional<bool> todo = todoStateOf(node); todo && todoNames.contains(name)) {
            closeRun();
            MD::Inlines item = trim(prefixTags(node) + inlines(node, {}));
            if (item.isEmpty())
                item = {MD::Inline::text(QStringLiteral(" "))};
            todos.push_back(MD::ListItem{*todo, {MD::Block{MD::Block::Paragraph{item}}}});
            continue;
        }
        if (name == u"img" || name == u"object" || name == u"iframe") {
            closeRun();
            closeTodos();
            const MD::Inlines media = inlineFor(node, {});
            if (!media.isEmpty())
                blocks.push_back(MD::Block{MD::Block::Paragraph{media}});
            continue;
        }
        if (inlineNames().contains(name)) {
            closeTodos();
            run += inlineFor(node, {});
            continue;
        }
        closeRun();
        closeTodos();
        if (name == u"p" || isHeading(name)) {
            const MD::Inlines content = trim(prefixTags(node) + inlines(node, {}));
            if (!MD::isBlank(content)) {
                if (name == u"p")
                    blocks.push_back(MD::Block{MD::Block::Paragraph{content}});
                else
                    blocks.push_back(MD::Block{MD::Block::Heading{name[1].digitValue(), content}});
            }
        } else if (name == u"ul" || name == u"ol") {
            add(list(node));
        } else if (name == u"table") {
            if (std::optional<MD::Block> t = table(node))
                blocks.push_back(std::move(*t));
        } else if (name == u"pre") {
            QString code = stringValue(node);
            qsizetype start = 0;
            qsizetype end = code.size();
            while (start < end && (code[start] == u'\n' || code[start] == u'\r'))
                ++start;
            while (end > start && (code[end - 1] == u'\n' || code[end - 1] == u'\r'))
                --end;
            blocks.push_back(MD::Block{MD::Block::Code{QString(), code.mid(start, end - start)}});
        } else if (name == u"blockquote") {
            blocks.push_back(MD::Block{MD::Block::Quote{convertBlocks(childNodes(node))}});
        } else if (name == u"hr") {
            blocks.push_back(MD::Block{MD::Block::Rule{}});
        } else if (name == u"cite") {
            const MD::Inlines content = trim(inlines(node, {MD::Mark::italic()}));
            if (!MD::isBlank(content))
                blocks.push_back(MD::Block{MD::Block::Paragraph{content}});
        } else if (name == u"head" || name == u"script" || name == u"style" || name == u"meta" || name == u"title") {
            // Not page content.
        } else {
            static const QSet<QString> containers = {
                QStringLiteral("div"),    QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("body"),
                QStringLiteral("center"), QStringLiteral("main"),    QStringLiteral("header"),  QStringLiteral("footer")};
            if (!containers.contains(name))
                ++m_unknownElements[name];
            add(convertBlocks(childNodes(node)));
        }
    }
    closeRun();
    closeTodos();
    return blocks;
}

// ---- Inlines

MD::Inlines OneNoteHTMLConverter::inlines(Node element, const MD::Marks &marks)
{
    Deeper deeper(*this);
    MD::Inlines out;
    static const QSet<QString> flattenedNames = {
        QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"), QStringLiteral("p"),
        QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("blockquote"),
        QStringLiteral("pre")};
    for (Node node = element->children; node; node = node->next) {
        if (isText(node)) {
            out.append(MD::Inline::text(collapse(textOf(node)), marks));
        } else if (isElement(node)) {
            if (tooDeep()) {
                out += flattened(node, marks);
                continue;
            }
            const QString name = nameOf(node);
            if (flattenedNames.contains(name)) {
                if (!out.isEmpty())
                    out.append(MD::Inline::hardBreak());
                out += inlines(node, marks);
            } else {
                out += inlineFor(node, marks);
            }
        }
    }
    return out;
}

MD::Inlines OneNoteHTMLConverter::inlineFor(Node element, const MD::Marks &given)
{
    const QString name = nameOf(element);
    if (name == u"br")
        return {MD::Inline::hardBreak()};
    if (name == u"img")
        return image(element, given);
    if (name == u"object")
        return attachment(element, given);
    if (name == u"iframe") {
        const QString source = attribute(element, "data-original-src").value_or(attribute(element, "src").value_or(QString()));
        if (source.isEmpty())
            return {};
        MD::Marks linked = given;
        linked.insert(MD::Mark::link(source));
        return {MD::Inline::text(QStringLiteral("\u25B6 Video: "), given), MD::Inline::text(source, interned(linked))};
    }
    if (name == u"code" || name == u"kbd" || name == u"tt" || name == u"samp") {
        MD::Marks marks = given;
        marks.insert(MD::Mark::code());
        return {MD::Inline::text(stringValue(element), interned(marks))};
    }
    MD::Marks marks = given;
    if (name == u"b" || name == u"strong")
        marks.insert(MD::Mark::bold());
    else if (name == u"i" || name == u"em" || name == u"cite" || name == u"var")
        marks.insert(MD::Mark::italic());
    else if (name == u"u" || name == u"ins")
        marks.insert(MD::Mark::underline());
    else if (name == u"s" || name == u"strike" || name == u"del")
        marks.insert(MD::Mark::strike());
    else if (name == u"mark")
        marks.insert(MD::Mark::highlight());
    else if (name == u"a") {
        const QString href = attribute(element, "href").value_or(QString());
        if (!href.isEmpty())
            marks.insert(MD::Mark::link(href));
    }
    marks.unite(marksFromStyle(attribute(element, "style").value_or(QString())));
    marks = interned(marks);
    if (marks.contains(MD::Mark::code()))
        return {MD::Inline::text(collapse(stringValue(element)), marks)};
    return inlines(element, marks);
}

MD::Inlines OneNoteHTMLConverter::prefixTags(Node element)
{
    const std::optional<QString> tag = attribute(element, "data-tag");
    if (!tag)
        return {};
    QString prefix;
    for (const QString &raw : tag->split(u',', Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = raw.size();
        auto blank = [](QChar c) { return c.isSpace() && c != u'\n' && c != u'\r'; };
        while (start < end && blank(raw[start]))
            ++start;
        while (end > start && blank(raw[end - 1]))
            --end;
        const QString piece = raw.mid(start, end - start);
        if (piece.startsWith(u"to-do") || piece == u"highlight")
            continue;
        const QString tagName = piece.section(u':', 0, 0);
        prefix += tagSymbols().value(tagName, QStringLiteral("\U0001F3F7")) + u' ';
        ++m_otherTags[tagName];
    }
    if (prefix.isEmpty())
        return {};
    return {MD::Inline::text(prefix)};
}

// A page may have a million runs carrying its mark sets: each run shares the one copy of its set instead of
// holding a hash of its own. The sets are found by hash, as every link is a set of its own and an index page
// has thousands of them.
MD::Marks OneNoteHTMLConverter::interned(const MD::Marks &marks)
{
    if (marks.isEmpty())
        return {};
    if (const auto known = m_markSets.constFind(marks); known != m_markSets.cend())
        return *known;
    return *m_markSets.insert(marks);
}

// ---- Lists and tables

void OneNoteHTMLConverter::eachChild(Node parent, MD::Inlines &run, const std::function<void(Node, const QString &)> &element)
{
    for (Node node = parent->children; node; node = node->next) {
        if (isText(node))
            run.append(MD::Inline::text(collapse(textOf(node))));
        else if (isElement(node) && tooDeep())
            run += flattened(node, {});
        else if (isElement(node))
            element(node, nameOf(node));
    }
}

MD::Blocks OneNoteHTMLConverter::list(Node element)
{
    Deeper deeper(*this);
    if (tooDeep()) {
        const MD::Inlines text = flattened(element, {});
        return {MD::Block{MD::Block::Paragraph{text}}};
    }
    const bool ordered = nameOf(element) == u"ol";
    struct Item {
        std::optional<bool> todo;
        MD::ListItem item;
    };
    std::vector<Item> items;
    const MD::Inlines space = {MD::Inline::text(QStringLiteral(" "))};
    for (Node li : elementsOf(element)) {
        const QString name = nameOf(li);
        if (name == u"ul" || name == u"ol") {
            MD::Blocks nested = list(li);
            if (items.empty())
                items.push_back({std::nullopt, MD::ListItem{std::nullopt, {MD::Block{MD::Block::Paragraph{space}}}}});
            auto &blocks = items.back().item.blocks;
            blocks.insert(blocks.end(), nested.begin(), nested.end());
            continue;
        }
        if (name != u"li")
            continue;
        MD::Inlines run;
        MD::Blocks tables;
        MD::Blocks nested;
        eachChild(li, run, [&](Node node, const QString &childName) {
            if (childName == u"ul" || childName == u"ol") {
                MD::Blocks more = list(node);
                nested.insert(nested.end(), more.begin(), more.end());
            } else if (childName == u"table" && [&] {
                           QList<QList<MD::Inlines>> rows;
                           collectRows(node, rows);
                           if (rows.isEmpty())
                               return false;
                           tables.push_back(MD::Block{MD::Block::Table{rows}});
                           return true;
                       }()) {
            } else if (childName == u"p" || childName == u"div") {
                if (!run.isEmpty() && !MD::isBlank(run))
                    run.append(MD::Inline::hardBreak());
                run += prefixTags(node);
                run += inlines(node, {});
            } else {
                run += inlineFor(node, {});
            }
        });
        MD::Inlines content = trim(prefixTags(li) + run);
        if (content.isEmpty())
            content = space;
        MD::ListItem item{std::nullopt, {MD::Block{MD::Block::Paragraph{content}}}};
        item.blocks.insert(item.blocks.end(), tables.begin(), tables.end());
        item.blocks.insert(item.blocks.end(), nested.begin(), nested.end());
        std::optional<bool> todo = todoStateOf(li);
        if (!todo) {
            for (Node c : elementsOf(li))
                if (nameOf(c) == u"p" || nameOf(c) == u"span") {
                    todo = todoStateOf(c);
                    break;
                }
        }
        items.push_back({todo, std::move(item)});
    }
    if (items.empty())
        return {};
    const bool allTodos = std::all_of(items.begin(), items.end(), [](const Item &i) { return i.todo.has_value(); });
    if (allTodos && !ordered) {
        MD::ListItems tasks;
        for (Item &i : items) {
            i.item.checked = *i.todo;
            tasks.push_back(std::move(i.item));
        }
        return {MD::Block{MD::Block::TaskList{tasks}}};
    }
    if (std::any_of(items.begin(), items.end(), [](const Item &i) { return i.todo.has_value(); })) {
        ++m_mixedTodoLists;
        for (Item &i : items) {
            if (!i.todo || i.item.blocks.empty())
                continue;
            if (auto *paragraph = std::get_if<MD::Block::Paragraph>(&i.item.blocks.front().value))
                paragraph->inlines.prepend(MD::Inline::text(*i.todo ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")));
        }
    }
    MD::ListItems plain;
    for (Item &i : items)
        plain.push_back(std::move(i.item));
    if (!ordered)
        return {MD::Block{MD::Block::BulletList{plain}}};
    int start = 1;
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    if (const std::optional<QString> given = attribute(element, "start"); given && whole.match(*given).hasMatch()) {
        bool ok = false;
        const int value = given->toInt(&ok);
        if (ok)
            start = value;
    }
    return {MD::Block{MD::Block::OrderedList{start, plain}}};
}

std::optional<MD::Block> OneNoteHTMLConverter::table(Node element)
{
    QList<QList<MD::Inlines>> rows;
    collectRows(element, rows);
    if (rows.isEmpty())
        return std::nullopt;
    return MD::Block{MD::Block::Table{rows}};
}

void OneNoteHTMLConverter::collectRows(Node element, QList<QList<MD::Inlines>> &rows)
{
    Deeper deeper(*this);
    if (tooDeep())
        return;
    for (Node c : elementsOf(element)) {
        const QString name = nameOf(c);
        if (name == u"tr") {
            QList<MD::Inlines> row;
            for (Node cell : elementsOf(c))
                if (nameOf(cell) == u"td" || nameOf(cell) == u"th")
                    row.append(cellInlines(cell));
            rows.append(row);
        } else if (name == u"thead" || name == u"tbody" || name == u"tfoot") {
            collectRows(c, rows);
        }
    }
}

MD::Inlines OneNoteHTMLConverter::cellInlines(Node cell)
{
    Deeper deeper(*this);
    MD::Inlines result;
    MD::Inlines run;
    auto add = [&result](const MD::Inlines &piece) {
        const MD::Inlines trimmed = trim(piece);
        if (MD::isBlank(trimmed))
            return;
        if (!result.isEmpty())
            result.append(MD::Inline::hardBreak());
        result += trimmed;
    };
    eachChild(cell, run, [&](Node node, const QString &name) {
        if (name == u"p" || name == u"div" || isHeading(name)) {
            add(run);
            run.clear();
            MD::Inlines piece;
            if (const std::optional<bool> todo = todoStateOf(node))
                piece.append(MD::Inline::text(*todo ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ")));
            piece += prefixTags(node);
            piece += inlines(node, {});
            add(piece);
        } else if (name == u"ul" || name == u"ol") {
            add(run);
            run.clear();
            for (Node li : elementsOf(node)) {
                if (nameOf(li) != u"li")
                    continue;
                MD::Inlines piece = trim(MD::Inlines{MD::Inline::text(QStringLiteral("\u2022 "))} + inlines(li, {}));
                if (!result.isEmpty())
                    result.append(MD::Inline::hardBreak());
                result += piece;
            }
        } else if (name == u"table") {
            add(run);
            run.clear();
            add({MD::Inline::text(collapse(stringValue(node)))});
        } else {
            run += inlineFor(node, {});
        }
    });
    add(run);
    return result;
}

// ---- Images and attachments

QString OneNoteHTMLConverter::linkTo(const QString &fileName) const
{
    const QString encoded = AssetLinks::encode(fileName);
    return assetsPrefix + (encoded.isEmpty() ? fileName : encoded);
}

MD::Inlines OneNoteHTMLConverter::image(Node element, const MD::Marks &marks)
{
    const QString source = attribute(element, "data-fullres-src").value_or(attribute(element, "src").value_or(QString()));
    if (source.isEmpty())
        return {};
    const bool embedded = source.startsWith(u"data:");
    static const QString graphHost = QStringLiteral("graph.microsoft.com");
    if (!embedded && !source.contains(graphHost) && !source.startsWith(u"https://") && !source.startsWith(u"http://"))
        return {};
    const std::optional<QString> declared =
        attribute(element, "data-fullres-src-type") ? attribute(element, "data-fullres-src-type")
                                                     : attribute(element, "data-src-type");
    Resource resource;
    resource.kind = Resource::Kind::image;
    resource.url = source;
    QString alt = attribute(element, "alt").value_or(QString());
    if (!embedded) {
        resource.mime = declared;
        alt.replace(u'\n', u' ');
    }
    if (takes && !takes(resource))
        return {MD::Inline::image(source, alt, std::nullopt, marks)};
    const int n = ++m_imageCount;
    QString extension;
    if (embedded) {
        // "data:image/png;base64,…": the media type names the file as a declared one does ("image/svg+xml"
        // is an ".svg", which pages show); one the table doesn't know keeps a plain subtype, else it is a PNG.
        static const QRegularExpression mediaType(QStringLiteral(R"(^data:([A-Za-z]+/([A-Za-z0-9.+-]+))[;,])"));
        const QRegularExpressionMatch typed = mediaType.match(source);
        const QString subtype = typed.hasMatch() ? typed.captured(2).toLower() : QString();
        extension = ext(typed.hasMatch() ? std::optional(typed.captured(1)) : std::nullopt, QString(),
                        isSafeExtension(subtype) ? subtype : QStringLiteral("png"));
    } else {
        extension = ext(declared, source, QStringLiteral("png"));
    }
    resource.fileName = uniqueName(QStringLiteral("image-%1.").arg(n) + extension);
    m_resources.append(resource);
    return {MD::Inline::image(linkTo(resource.fileName), alt, std::nullopt, marks)};
}

MD::Inlines OneNoteHTMLConverter::attachment(Node element, const MD::Marks &marks)
{
    const QString address = attribute(element, "data").value_or(QString());
    if (address.isEmpty())
        return {};
    Resource resource;
    resource.url = address;
    resource.kind = Resource::Kind::file;
    resource.mime = attribute(element, "type");
    const QString wanted = Naming::fileName(attribute(element, "data-attachment").value_or(QStringLiteral("attachment")));
    MD::Marks linked = marks;
    if (takes && !takes(resource)) {
        linked.insert(MD::Mark::link(address));
        return {MD::Inline::text(wanted.isEmpty() ? address : wanted, linked)};
    }
    resource.fileName = uniqueName(wanted);
    m_resources.append(resource);
    linked.insert(MD::Mark::link(linkTo(resource.fileName)));
    return {MD::Inline::text(resource.fileName, linked)};
}
