// Builds a page model from the input, writes it and reads it back with cmark-gfm: every block and mark
// must read back as written.
#include "FuzzInput.h"
#include "Support/MarkdownRoundTrip.h"

using namespace MD;

namespace {

class Decoder {
public:
    explicit Decoder(FuzzInput &in) : m_in(in) {}

    Blocks document()
    {
        Blocks blocks;
        while (!m_in.atEnd() && blocks.size() < 32)
            appendBlock(blocks, 0);
        return blocks;
    }

private:
    // Characters that mean something to a Markdown reader come often; other bytes give plain ASCII, a
    // few letters beyond it, and blanks that are not spaces.
    QString character(bool lines)
    {
        static const QString special = QStringLiteral("*_[]`<>&~=#-+.|\\!():;'\"/ \n\t");
        static const QList<QString> wide = {QStringLiteral("é"), QStringLiteral("😀"), QString(QChar(0xA0)),
                                            QString(QChar(0x3000)), QStringLiteral("«"), QStringLiteral("。"),
                                            QStringLiteral("€")};
        const uint8_t b = m_in.byte();
        QString c;
        if (b < 0x40)
            c = special.at(b % special.size());
        else if (b < 0x80)
            c = QChar(b);
        else if (b < 0xC0)
            c = QChar(QLatin1Char("abcXYZ019 "[b % 10]));
        else
            c = wide.at(b % wide.size());
        if (c == QLatin1String("\n") && !lines)
            c = QStringLiteral(" ");
        if (c == QLatin1String("\x7f"))
            c = QStringLiteral("~");
        return c;
    }

    QString text(bool lines, int maxLength = 12)
    {
        QString s;
        const int n = 1 + m_in.pick(maxLength);
        for (int i = 0; i < n; ++i)
            s += character(lines);
        return s;
    }

    Marks marks()
    {
        static const QList<Mark> all = {Mark::bold(), Mark::italic(), Mark::strike(), Mark::underline(), Mark::code()};
        static const QList<QString> hrefs = {QStringLiteral("page.md"), QStringLiteral("p 1.md"),
                                             QStringLiteral("x(y).md"), QStringLiteral("https://x.org/a_b?q=1&r=2"),
                                             QStringLiteral("a|b.md"), QStringLiteral("mailto:a@b.c")};
        Marks out;
        const uint8_t bits = m_in.byte();
        for (int i = 0; i < all.size(); ++i)
            if (bits & (1 << i))
                out.insert(all.at(i));
        if (bits & 0x60)
            out.insert(Mark::link(hrefs.at(m_in.pick(hrefs.size()))));
        return out;
    }

    Inlines inlines(bool lines, bool breaks)
    {
        Inlines out;
        const int n = 1 + m_in.pick(6);
        for (int i = 0; i < n; ++i) {
            switch (m_in.pick(8)) {
            case 0:
                out.append(Inline::image(QStringLiteral("pic (1).png"), text(false, 4)));
                break;
            case 1:
                if (breaks)
                    out.append(Inline::hardBreak());
                break;
            case 2: {
                // A link whose text is its address may be written as an autolink.
                const QString url = QStringLiteral("https://x.org/a_b?q=1&r=2");
                out.append(Inline::text(url, {Mark::link(url)}));
                break;
            }
            default: {
                const Marks m = marks();
                out.append(Inline::text(text(lines), m));
            }
            }
        }
        return out;
    }

    static bool isList(const Block &b)
    {
        return std::holds_alternative<Block::BulletList>(b.value) || std::holds_alternative<Block::OrderedList>(b.value)
            || std::holds_alternative<Block::TaskList>(b.value);
    }

    QString language()
    {
        QString s = text(false, 6).simplified();
        return s;
    }

    void appendBlock(Blocks &blocks, int depth)
    {
        int kind = m_in.pick(depth < 4 ? 10 : 6);
        // Two lists in a row would be read as one list; importers separate them.
        if (!blocks.empty() && isList(blocks.back()) && kind >= 6 && kind <= 8)
            kind = 0;
        switch (kind) {
        case 0:
        case 1: blocks.push_back({Block::Paragraph{inlines(true, true)}}); break;
        case 2: blocks.push_back({Block::Heading{1 + m_in.pick(6), inlines(false, false)}}); break;
        case 3: blocks.push_back({Block::Code{language(), text(true, 24)}}); break;
        case 4: {
            Block::Table t;
            const int cols = 1 + m_in.pick(3);
            const int rows = 1 + m_in.pick(3);
            for (int r = 0; r < rows; ++r) {
                QList<Inlines> row;
                const int cells = r == 0 ? cols : 1 + m_in.pick(cols);
                for (int c = 0; c < cells; ++c)
                    row.append(inlines(false, true));
                t.rows.append(row);
            }
            blocks.push_back({t});
            break;
        }
        case 5: blocks.push_back({Block::Rule{}}); break;
        case 6: blocks.push_back({Block::BulletList{items(depth, false)}}); break;
        case 7: blocks.push_back({Block::OrderedList{m_in.pick(20), items(depth, false)}}); break;
        case 8: blocks.push_back({Block::TaskList{items(depth, true)}}); break;
        default: {
            Blocks inner;
            const int n = 1 + m_in.pick(3);
            for (int i = 0; i < n; ++i)
                appendBlock(inner, depth + 1);
            blocks.push_back({Block::Quote{inner}});
        }
        }
    }

    ListItems items(int depth, bool task)
    {
        ListItems out;
        const int n = 1 + m_in.pick(3);
        for (int i = 0; i < n; ++i) {
            ListItem it;
            if (task)
                it.checked = m_in.pick(3) ? std::optional<bool>(m_in.flag()) : std::nullopt;
            it.blocks.push_back({Block::Paragraph{inlines(true, true)}});
            const int more = m_in.pick(3);
            for (int k = 0; k < more; ++k)
                appendBlock(it.blocks, depth + 1);
            out.push_back(it);
        }
        return out;
    }

    FuzzInput &m_in;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const Blocks blocks = Decoder(in).document();
    const QString markdown = blocksToMarkdown(blocks);
    if (const std::optional<QString> mismatch = MarkdownRoundTrip::mismatch(blocks, markdown))
        fuzzFail(*mismatch);
    return 0;
}
