/*
 * Pins the front-matter format from the single value up to the whole page: how YAMLMap quotes,
 * reads and writes entries, how PageDocument separates them from the body and puts both together
 * again, and how dates and tags are read. Most tests are tables of input and exact output, and the
 * same rules are then checked as round trips, where written text must read back as the same data.
 * Raw text means a value as it stands in the file, quotes and continuation lines included; the
 * readers decode it on demand. Saving may reorder keys, but must not lose data or alter untouched
 * lines.
 */
#include "Storage/DateCoding.h"
#include "Storage/PageDocument.h"
#include "Storage/Tagging.h"
#include "Storage/YAMLMap.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Entries as alternating key and raw text, which keeps the data tables readable.
QStringList flat(const YAMLMap &map)
{
    // Raw text is listed undecoded and repeated keys stay separate, so a comparison also covers
    // quoting, order and duplicates.
    QStringList out;
    for (const YAMLMap::Entry &e : map.entries)
        out << e.key << e.raw;
    return out;
}

// The reverse of flat(). It fills the entries directly without parsing, so a test can use raw text
// the parser would not produce. A key without a partner at the end of the list is dropped.
YAMLMap mapOf(const QStringList &keysAndRaws)
{
    YAMLMap map;
    for (qsizetype i = 0; i + 1 < keysAndRaws.size(); i += 2)
        map.entries.append({keysAndRaws[i], keysAndRaws[i + 1]});
    return map;
}

// Month and day count from 1. The time defaults to midnight, which is also how a date without a
// time is read.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

class TestFrontMatter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- Scalars

    void quoteIfNeeded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("raw");
        QTest::newRow("plain title") << "Weekly plan" << "Weekly plan";
        QTest::newRow("non-ASCII stays bare") << u"Café 日本"_s << u"Café 日本"_s;
        QTest::newRow("slash stays bare") << "a/b" << "a/b";
        // Written bare, an empty value means null in YAML, so the quotes keep it a text.
        QTest::newRow("empty") << "" << "\"\"";
        // Text that looks like a number is quoted so that it stays text for a YAML reader. This
        // covers decimals, exponents, hex and the names NaN and Infinity.
        QTest::newRow("digits") << "2024" << "\"2024\"";
        QTest::newRow("decimal") << "1.5" << "\"1.5\"";
        QTest::newRow("exponent") << "1e5" << "\"1e5\"";
        QTest::newRow("leading dot") << ".5" << "\".5\"";
        QTest::newRow("hex") << "0x1F" << "\"0x1F\"";
        QTest::newRow("hex float") << "0x1.8p3" << "\"0x1.8p3\"";
        QTest::newRow("NaN") << "NaN" << "\"NaN\"";
        QTest::newRow("Infinity") << "Infinity" << "\"Infinity\"";
        // The spelling counts for these names: Infinity is quoted, while INFINITY stays bare.
        QTest::newRow("upper-case T is no number") << "INFINITY" << "INFINITY";
        QTest::newRow("version is no number") << "1.2.3" << "1.2.3";
        QTest::newRow("bare 0x") << "0x" << "0x";
        // The words for true, false and null are quoted whatever their case, as Off and NULL below
        // show.
        QTest::newRow("yes") << "yes" << "\"yes\"";
        QTest::newRow("Off") << "Off" << "\"Off\"";
        QTest::newRow("NULL") << "NULL" << "\"NULL\"";
        QTest::newRow("tilde") << "~" << "\"~\"";
        // Bare, this would read back as "Notes", since a number sign after a blank starts a
        // comment.
        QTest::newRow("number sign") << "Notes #1" << "\"Notes #1\"";
        QTest::newRow("colon") << "Re: budget" << "\"Re: budget\"";
        QTest::newRow("time") << "12:30" << "\"12:30\"";
        QTest::newRow("brackets") << "[draft]" << "\"[draft]\"";
        QTest::newRow("comma") << "a, b" << "\"a, b\"";
        QTest::newRow("apostrophe") << "it's" << "\"it's\"";
        // Inside the added quotes, quotes and backslashes get a backslash of their own: say "hi"
        // becomes "say \"hi\"".
        QTest::newRow("double quotes") << "say \"hi\"" << "\"say \\\"hi\\\"\"";
        QTest::newRow("backslash") << "C:\\notes" << "\"C:\\\\notes\"";
        QTest::newRow("line feed") << "one\ntwo" << "\"one\\ntwo\"";
        QTest::newRow("tab") << "a\tb" << "\"a\\tb\"";
        QTest::newRow("leading dash") << "-draft" << "\"-draft\"";
        QTest::newRow("leading question mark") << "?why" << "\"?why\"";
        // Blanks at either end are trimmed when a bare value is read, so they survive only inside
        // quotes.
        QTest::newRow("leading space") << " x" << "\" x\"";
        QTest::newRow("trailing space") << "x " << "\"x \"";
        QTest::newRow("at sign") << "@home" << "\"@home\"";
        QTest::newRow("percent") << "50%" << "\"50%\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\\rb\"";
        // The length is passed because a NUL would otherwise end the string after the first
        // letter.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << "\"a\\u0000b\"";
        // A no-break space at the end needs quotes like a plain one, but is written as itself, not
        // as an escape.
        QTest::newRow("trailing no-break space") << u"x\u00A0"_s << u"\"x\u00A0\""_s;
    }
    void quoteIfNeeded()
    {
        QFETCH(QString, text);
        QFETCH(QString, raw);
        QCOMPARE(YAMLMap::quoteIfNeeded(text), raw);
    }

    // Whatever goes through quoteIfNeeded must come back unchanged through a file and the value reader.
    void quotedValuesSurviveAFile_data() { quoteIfNeeded_data(); }
    void quotedValuesSurviveAFile()
    {
        QFETCH(QString, text);
        YAMLMap map;
        // The title is put between two other keys on purpose: if its quoting let it run on or
        // break the line, color would be lost or changed.
        map.setRaw("id", "A1");
        map.setRaw("title", YAMLMap::quoteIfNeeded(text));
        map.setRaw("color", "blue");
        const YAMLMap back = YAMLMap::parse(map.serialized());
        QCOMPARE(back.value(u"title"), std::optional<QString>(text));
        QCOMPARE(back.value(u"color"), std::optional<QString>("blue"));
    }

    void unquote_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("bare") << "Weekly plan" << "Weekly plan";
        // Double quotes take the JSON escapes, including the escaped slash, which reads as a plain
        // one.
        QTest::newRow("JSON escapes") << "\"a\\nb\\t\\\"c\\\" \\\\ \\/\"" << "a\nb\t\"c\" \\ /";
        QTest::newRow("unicode escape") << "\"caf\\u00e9\"" << u"café"_s;
        QTest::newRow("surrogate pair") << "\"\\ud83d\\ude00\"" << u"😀"_s;
        // Half a surrogate pair is no character, so decoding is given up and the text between the
        // quotes is returned with its backslash.
        QTest::newRow("lone surrogate falls back") << "\"\\ud83d!\"" << "\\ud83d!";
        // The \n alone would be a valid escape, but \x is not. The fallback covers the whole
        // value, so C:\new\x doesn't end up with a line feed in it.
        QTest::newRow("bad escape falls back") << "\"C:\\new\\x\"" << "C:\\new\\x";
        // The bare quote after hi breaks the JSON form. The fallback strips the outer quotes and
        // still turns \" into a quote, giving: say "hi" now.
        QTest::newRow("unescaped quote falls back") << "\"say \\\"hi\" now\"" << "say \"hi\" now";
        // In single quotes the doubled quote is the one escape; a backslash, as in the next row,
        // is an ordinary character.
        QTest::newRow("single quotes") << "'it''s'" << "it's";
        QTest::newRow("backslash in single quotes") << "'a\\nb'" << "a\\nb";
        // One character can't be both the opening and the closing quote, so it stays as it is.
        QTest::newRow("lone double quote") << "\"" << "\"";
        QTest::newRow("tilde") << "~" << "";
        QTest::newRow("null") << "null" << "";
        // A number sign starts a comment after a blank or a tab. In "Notes#1" it belongs to the
        // word, and inside quotes it is text.
        QTest::newRow("comment") << "Notes #1" << "Notes";
        QTest::newRow("number sign without blank") << "Notes#1" << "Notes#1";
        QTest::newRow("quoted number sign") << "\"Notes #1\"" << "Notes #1";
        QTest::newRow("comment after tab") << "x\t# y" << "x";
    }
    void unquote()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        QCOMPARE(YAMLMap::unquote(raw), text);
    }

    void boolValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 none
        QTest::newRow("true") << "true" << 1;
        QTest::newRow("Yes") << "Yes" << 1;
        QTest::newRow("quoted yes") << "\"yes\"" << 1;
        QTest::newRow("on") << "on" << 1;
        QTest::newRow("false") << "false" << 0;
        QTest::newRow("NO") << "NO" << 0;
        QTest::newRow("quoted off") << "\"off\"" << 0;
        // Numbers are not taken for booleans: 1 gives no value instead of true.
        QTest::newRow("one") << "1" << -1;
        QTest::newRow("word") << "maybe" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void boolValue()
    {
        QFETCH(QString, raw);
        QFETCH(int, expected);
        const YAMLMap map = mapOf({"pinned", raw});
        const std::optional<bool> v = map.boolValue(u"pinned");
        // Folds the three outcomes into one int: no value is -1, and a present value converts to 1
        // or 0.
        QCOMPARE(v.has_value() ? int(*v) : -1, expected);
        QVERIFY(!map.boolValue(u"missing").has_value());
    }

    void intValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << "5" << true << qint64(5);
        QTest::newRow("plus") << "+5" << true << qint64(5);
        QTest::newRow("minus") << "-12" << true << qint64(-12);
        QTest::newRow("quoted") << "\"7\"" << true << qint64(7);
        // The comment is cut off before the digits are read, so "3 # third" gives 3.
        QTest::newRow("comment") << "3 # third" << true << qint64(3);
        QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("min") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        // One above the largest 64-bit value gives no value at all; it is neither clamped nor
        // wrapped. The next row checks the same one below the smallest.
        QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("underflow") << "-9223372036854775809" << false << qint64(0);
        // Nothing is rounded or partly read: a decimal, hex digits, a lone sign or two numbers
        // each give no value.
        QTest::newRow("decimal") << "5.0" << false << qint64(0);
        QTest::newRow("hex") << "0x10" << false << qint64(0);
        QTest::newRow("sign only") << "-" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("inner blank") << "1 2" << false << qint64(0);
    }
    void intValue()
    {
        QFETCH(QString, raw);
        QFETCH(bool, present);
        QFETCH(qint64, value);
        const std::optional<qint64> v = mapOf({"order", raw}).intValue(u"order");
        QCOMPARE(v.has_value(), present);
        // The optional is read only when it should hold a value; dereferencing an empty one is
        // undefined.
        if (present)
            QCOMPARE(*v, value);
    }

    // ---- Lists

    void list_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QStringList>("items");
        // A key that is there without a value gives an empty list. That differs from a missing
        // key, which gives no list at all.
        QTest::newRow("empty raw") << "" << QStringList();
        QTest::newRow("empty brackets") << "[]" << QStringList();
        QTest::newRow("tilde") << "~" << QStringList();
        QTest::newRow("null") << "null" << QStringList();
        QTest::newRow("inline") << "[a, b]" << QStringList{"a", "b"};
        // Each item is trimmed and empty ones are dropped, so "a ,, b ," gives just a and b.
        QTest::newRow("inline spacing and empties") << "[ a ,, b , ]" << QStringList{"a", "b"};
        QTest::newRow("quoted comma") << "[\"a, b\", c]" << QStringList{"a, b", "c"};
        QTest::newRow("escaped quote") << "[\"a\\\"b\", c]" << QStringList{"a\"b", "c"};
        // The apostrophe opens a quoted stretch that isn't closed, so the comma after it no longer
        // separates and the whole text is one item.
        QTest::newRow("apostrophe opens quotes") << "[it's, fine]" << QStringList{"it's, fine"};
        QTest::newRow("doubled single quote") << "['it''s', x]" << QStringList{"it's", "x"};
        QTest::newRow("bare comma list") << "a, b" << QStringList{"a", "b"};
        QTest::newRow("bare word") << "work" << QStringList{"work"};
        // The raw text of a block starts with the line feed after the colon. The dash with nothing
        // behind it adds no item.
        QTest::newRow("block") << "\n  - a\n  - \"b c\"\n  -\n  - d" << QStringList{"a", "b c", "d"};
        QTest::newRow("block at column 0") << "\n- a\n- b" << QStringList{"a", "b"};
        QTest::newRow("single dash line") << "- a" << QStringList{"a"};
        // Several lines without a dash are not a list, and they aren't split at blanks or line
        // ends either; the result is empty.
        QTest::newRow("multi-line without dashes") << "a\n  b" << QStringList();
    }
    void list()
    {
        QFETCH(QString, raw);
        QFETCH(QStringList, items);
        const YAMLMap map = mapOf({"tags", raw});
        QCOMPARE(map.list(u"tags"), std::optional<QStringList>(items));
        QVERIFY(!map.list(u"missing").has_value());
    }

    void setList_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("raw");
        QTest::newRow("empty") << QStringList() << "[]";
        QTest::newRow("plain") << QStringList{"work", "home"} << "[work, home]";
        // Items follow the same quoting rule as single values: a blank inside needs no quotes,
        // while a comma, the word yes and an apostrophe do.
        QTest::newRow("quoted where needed") << QStringList{"b c", "x,y", "yes", "it's"}
                                             << "[b c, \"x,y\", \"yes\", \"it's\"]";
    }
    void setList()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, raw);
        // Starts with a block list, so the test also shows that setList() replaces the whole old
        // value, continuation line included, with the inline form.
        YAMLMap map = mapOf({"tags", "\n  - old"});
        map.setList("tags", items);
        QCOMPARE(map.raw(u"tags"), std::optional<QString>(raw));
        QCOMPARE(YAMLMap::parse(map.serialized()).list(u"tags"), std::optional<QStringList>(items));
        // No list removes the key. It was the only entry, so the map ends up empty.
        map.setList("tags", std::nullopt);
        QVERIFY(map.isEmpty());
    }

    // ---- Maps

    void parseMap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("empty text") << "" << QStringList();
        QTest::newRow("simple") << "id: abc\ntitle: Hello" << QStringList{"id", "abc", "title", "Hello"};
        // The first colon followed by a blank or the line end separates key and value, so the
        // colons inside the address stay in the value.
        QTest::newRow("web address") << "link: https://x.org/a:b" << QStringList{"link", "https://x.org/a:b"};
        QTest::newRow("word:word is no key") << "key:value\nid: 1" << QStringList{"id", "1"};
        QTest::newRow("comments dropped") << "# c\nid: 1\n# mid\ntitle: x" << QStringList{"id", "1", "title", "x"};
        // Lines below the key are kept as raw text with their indentation, and the leading line
        // feed records that the value began on the next line. The blank line before the next key
        // is dropped.
        QTest::newRow("block list")
            << "tags:\n  - a\n  - b\n\nnext: 1" << QStringList{"tags", "\n  - a\n  - b", "next", "1"};
        QTest::newRow("blank lines inside a block kept, after it dropped")
            << "desc: |\n  one\n\n  two\n\n\n" << QStringList{"desc", "|\n  one\n\n  two"};
        // A comment at column 0 vanishes but doesn't end the value, so "- b" still belongs to
        // tags.
        QTest::newRow("comment inside block keeps it open")
            << "tags:\n  - a\n# note\n  - b" << QStringList{"tags", "\n  - a\n  - b"};
        // Both entries are kept while parsing. Dropping the later one is left to order().
        QTest::newRow("repeated key") << "title: a\ntitle: b" << QStringList{"title", "a", "title", "b"};
        // Keys lose their quotes and their escapes are decoded: "t\tab" in the file becomes a key
        // with a real tab in it.
        QTest::newRow("quoted keys") << "\"my key\": 1\n'it''s' : 2\n\"a: b\": 3\n\"t\\tab\": 4"
                                     << QStringList{"my key", "1", "it's", "2", "a: b", "3", "t\tab", "4"};
        // The quotes must span the whole key. With text after them they are ordinary characters,
        // so the key keeps them.
        QTest::newRow("text after a quote is no quoted key") << "\"a\" b: 1" << QStringList{"\"a\" b", "1"};
        QTest::newRow("flow line kept as a key") << "{a: 1}\nx: 2" << QStringList{"{a", "1}", "x", "2"};
        QTest::newRow("carriage returns") << "id: 1\r\ntitle: t\r" << QStringList{"id", "1", "title", "t"};
        QTest::newRow("empty value") << "key:" << QStringList{"key", ""};
        QTest::newRow("tab separator and blanks") << "  key :\tv  " << QStringList{"key", "v"};
        // A dash line ahead of any key has no value to belong to, so it is dropped. With a colon
        // and a blank in it, as in the next row, it becomes a key that includes the dash.
        QTest::newRow("dash line before any key") << "- item\nid: 1" << QStringList{"id", "1"};
        QTest::newRow("dash key before any key") << "- note: x\nid: 1" << QStringList{"- note", "x", "id", "1"};
        // An indented line can be a key while no key is open. The second one comes after a key, so
        // it continues that value, giving "1", a line feed and "  : 2".
        QTest::newRow("indented first key") << "  \"a\": 1\n  : 2" << QStringList{"a", "1\n  : 2"};
        // U+3000 is not an ASCII blank, yet it counts as white space after the colon and is
        // trimmed from the value.
        QTest::newRow("wide space after the colon") << u"a:\u3000b"_s << QStringList{"a", "b"};
    }
    void parseMap()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QCOMPARE(flat(YAMLMap::parse(text)), entries);
    }

    // The scanner reads most front matter through visitFlat: whenever it agrees to read a text, it must see
    // exactly the entries parse() makes of it.
    void visitFlatAgreesWithParse_data()
    {
        QTest::addColumn<QString>("text");
        // Whether visitFlat() should agree to read the text; false means it leaves the text to
        // parse().
        QTest::addColumn<bool>("flat");
        QTest::newRow("empty text") << "" << true;
        QTest::newRow("page keys") << "id: abc\ntitle: \"A: b\"\ncreated: 2024-01-01T00:00:00Z\ntags: [a, b]" << true;
        QTest::newRow("web address") << "link: https://x.org/a:b" << true;
        QTest::newRow("word:word is no key") << "key:value\nid: 1" << true;
        QTest::newRow("comments") << "# c\nid: 1 # not this\n# mid\ntitle: x" << true;
        QTest::newRow("blank lines between keys") << "id: 1\n\n   \ntitle: x\n" << true;
        QTest::newRow("repeated key") << "title: a\ntitle: b" << true;
        QTest::newRow("quoted keys") << "\"id\": 1\n'my key': 2\n\"a: b\": 3" << true;
        // The callback gets views, and a key with escapes does not stand in the text in its
        // decoded form, so such a key makes visitFlat() decline.
        QTest::newRow("quoted key with escapes") << "\"a\\\"b\": 1" << false;
        QTest::newRow("quoted key with a doubled quote") << "'it''s': 1" << false;
        QTest::newRow("text after a quote") << "\"a\" b: 1" << true;
        QTest::newRow("flow line") << "{a: 1}\nx: 2" << true;
        // Loose words are skipped, not refused, because parse() drops such a line too.
        QTest::newRow("line without a key ignored") << "id: 1\nloose words\ntitle: t" << true;
        QTest::newRow("indented line before any key") << "  id: 1\ntitle: t" << true;
        QTest::newRow("dash line before any key") << "- item\nid: 1" << true;
        QTest::newRow("empty values") << "key:\nother:\t" << true;
        QTest::newRow("tab separator and blanks") << "  key :\tv  " << true;
        QTest::newRow("wide space around a value") << u"id:\u3000v\u3000"_s << true;
        // Values that run over several lines are declined, whether the further lines are indented,
        // start with a dash, or come after a blank line or a comment.
        QTest::newRow("block list") << "tags:\n  - a\n  - b\n\nnext: 1" << false;
        QTest::newRow("unindented block list") << "tags:\n- a\nnext: 1" << false;
        QTest::newRow("continued value") << "desc: one\n  two" << false;
        QTest::newRow("continuation after a blank line") << "desc: |\n\n  two" << false;
        QTest::newRow("continuation after a comment") << "tags:\n# note\n  - b" << false;
        // parse() handles these line ends, but visitFlat() declines them.
        QTest::newRow("carriage returns") << "id: 1\r\ntitle: t\r" << false;
    }
    void visitFlatAgreesWithParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, flat);
        QStringList seen;
        const bool read = YAMLMap::visitFlat(text, [&seen](QStringView key, QStringView raw) {
            seen << key.toString() << raw.toString();
        });
        QCOMPARE(read, flat);
        // When visitFlat() declines, it may already have passed on some entries, so what was seen
        // counts only after it returns true. The "::" is needed because the local bool hides the
        // function flat().
        if (read)
            QCOMPARE(seen, ::flat(YAMLMap::parse(text)));
    }

    void serializedSeparators_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("text");
        // An empty value ends right after the colon, with no blank left behind it.
        QTest::newRow("empty") << "" << "k:";
        QTest::newRow("block read from a file") << "\n  - a" << "k:\n  - a";
        // A list given without its leading line feed still has to start on a line of its own;
        // behind "k: " its first dash would no longer be at the start of a line.
        QTest::newRow("dash items") << "- a\n- b" << "k:\n- a\n- b";
        QTest::newRow("indented dash items") << "  - a\n  - b" << "k:\n  - a\n  - b";
        QTest::newRow("scalar") << "v" << "k: v";
        QTest::newRow("scalar with continuation") << "v\n  more" << "k: v\n  more";
        // A dash counts as a list item when a blank or the line end follows it. In "-5" a digit
        // follows, so the value stays on the key's line.
        QTest::newRow("negative number") << "-5" << "k: -5";
        // Several lines and a dash at the front still don't make a list, because "-5" is no list
        // item.
        QTest::newRow("dash word with continuation")
            << "-5 % budget,\n  agreed by all" << "k: -5 % budget,\n  agreed by all";
        QTest::newRow("lone dash item") << "-\n- b" << "k:\n-\n- b";
    }
    void serializedSeparators()
    {
        QFETCH(QString, raw);
        QFETCH(QString, text);
        // mapOf() is used so that the raw text reaches serialized() exactly as given in the table.
        QCOMPARE(mapOf({"k", raw}).serialized(), text);
    }

    // Whatever key the reader accepts, a rewrite (which also reorders the keys) writes so that it reads
    // back as the same key with the same value.
    void rewrittenKeysReadBack_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("written");
        // The key "- note" could stand bare as the first line. After the rewrite color comes
        // before it, where a bare dash line would continue color's value, so it is now quoted.
        QTest::newRow("dash key line first")
            << "- note: keep me\ncolor: red" << QStringList{"- note", "keep me", "color", "red"}
            << "color: red\n\"- note\": keep me";
        // The indentation goes away along with the quotes. Kept, it would turn the line into a
        // continuation of id.
        QTest::newRow("indented first key with quotes")
            << "  \"a\": 1\nid: 2" << QStringList{"a", "1", "id", "2"} << "id: 2\na: 1";
        // Indented, this was read as the key "a:b". It gets quotes because looksLikeFrontMatter()
        // refuses a bare line "a:b: c".
        QTest::newRow("indented first key with a colon")
            << "  a:b: c\nid: 2" << QStringList{"a:b", "c", "id", "2"} << "id: 2\n\"a:b\": c";
        // An empty key is accepted and has to be written as two quotes, or it would be lost.
        QTest::newRow("indented empty key") << "  : v\nid: 2" << QStringList{"", "v", "id", "2"} << "id: 2\n\"\": v";
        // Quotes are decided anew for each key: "my key" and "it's" lose theirs, while a colon
        // with a blank and a leading number sign keep them. The two unquoted keys also show that
        // apostrophes inside a key are harmless.
        QTest::newRow("quoted keys")
            << "\"my key\": v\n'it''s': w\n\"a: b\": x\n\"#c\": y\nid: 1"
            << QStringList{"my key", "v", "it's", "w", "a: b", "x", "#c", "y", "id", "1"}
            << "id: 1\nmy key: v\nit's: w\n\"a: b\": x\n\"#c\": y";
        QTest::newRow("text after a quote") << "\"a\" b: 1\nid: 2" << QStringList{"\"a\" b", "1", "id", "2"}
                                            << "id: 2\n\"\\\"a\\\" b\": 1";
        QTest::newRow("flow line") << "{a: 1}\nid: 2" << QStringList{"{a", "1}", "id", "2"} << "id: 2\n{a: 1}";
        QTest::newRow("value opening with a dash, continued")
            << "summary: -5 % budget,\n  agreed by all\nid: 1"
            << QStringList{"summary", "-5 % budget,\n  agreed by all", "id", "1"}
            << "id: 1\nsummary: -5 % budget,\n  agreed by all";
    }
    void rewrittenKeysReadBack()
    {
        QFETCH(QString, front);
        QFETCH(QStringList, entries);
        QFETCH(QString, written);
        const PageDocument doc = PageDocument::parse("---\n" + front + "\n---\n\nBody");
        QCOMPARE(flat(doc.meta), entries);
        const QString saved = doc.serialized();
        QCOMPARE(saved, "---\n" + written + "\n---\n\nBody");
        const PageDocument back = PageDocument::parse(saved);
        QCOMPARE(back.body, QString("Body"));
        // Compared by key, not by position, because the rewrite may have reordered the entries.
        // The size check below catches one that was added or lost.
        for (const YAMLMap::Entry &e : doc.meta.entries)
            QCOMPARE(back.meta.value(e.key), doc.meta.value(e.key));
        QCOMPARE(back.meta.entries.size(), doc.meta.entries.size());
        // A second rewrite must change nothing, so repeated saves don't keep altering the file.
        QCOMPARE(back.serialized(), saved);
    }

    void repeatedKeys()
    {
        YAMLMap map = YAMLMap::parse(u"title: first\nid: 1\ntitle: second");
        // With a repeated key the first entry is the one that readers see.
        QCOMPARE(map.raw(u"title"), std::optional<QString>("first"));

        YAMLMap changed = map;
        // Replaces the first entry in place and leaves the second alone, so the value just set is
        // the one that reads back.
        changed.setRaw("title", "new");
        QCOMPARE(flat(changed), (QStringList{"title", "new", "id", "1", "title", "second"}));

        YAMLMap ordered = map;
        // Sorting also drops the repeats and keeps the first value, the one readers already saw.
        ordered.order(PageDocument::keyOrder());
        QCOMPARE(flat(ordered), (QStringList{"id", "1", "title", "first"}));

        // Removes both entries. If the second stayed, the removed key would come back with the
        // value "second".
        map.setRaw("title", std::nullopt);
        QCOMPARE(flat(map), (QStringList{"id", "1"}));
        // A key that isn't there yet goes to the end; it finds its usual place when the map is
        // ordered.
        map.setRaw("color", "red");
        QCOMPARE(flat(map), (QStringList{"id", "1", "color", "red"}));
    }

    // ---- Page documents

    void parseDocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("body");
        // Line ends are turned into plain line feeds in the body even when there is no front
        // matter.
        QTest::newRow("no front matter, CRLF")
            << "Hello\r\nWorld\r\n" << QStringList() << "Hello\nWorld\n";
        QTest::newRow("canonical") << "---\nid: 1\ntitle: T\n---\n\nBody\n" << QStringList{"id", "1", "title", "T"}
                                   << "Body\n";
        QTest::newRow("no blank line after block") << "---\nid: 1\n---\nBody" << QStringList{"id", "1"} << "Body";
        // One blank line after the closing rule belongs to the separator; any further one is part
        // of the body.
        QTest::newRow("two blank lines keep one") << "---\nid: 1\n---\n\n\nBody" << QStringList{"id", "1"} << "\nBody";
        QTest::newRow("block ends the text") << "---\nid: 1\n---" << QStringList{"id", "1"} << "";
        // Without a closing rule nothing is taken as front matter, and the opening rule stays in
        // the body.
        QTest::newRow("unclosed") << "---\ntitle: a\nbody" << QStringList() << "---\ntitle: a\nbody";
        // A rule at the top may be ordinary Markdown, so the lines between the two rules must look
        // like keys before they are cut from the page.
        QTest::newRow("rule, paragraph, rule")
            << "---\nJust a paragraph\n---\nmore" << QStringList() << "---\nJust a paragraph\n---\nmore";
        QTest::newRow("two rules are no front matter") << "---\n---\n\ntext" << QStringList() << "---\n---\n\ntext";
        QTest::newRow("two rules alone") << "---\n---" << QStringList() << "---\n---";
        // The closing rule is exactly three dashes. The longer one is then a line inside the block
        // that isn't a key, so the whole block is refused.
        QTest::newRow("four dashes do not close, block rejected")
            << "---\ntitle: a\n----\n---\nbody" << QStringList() << "---\ntitle: a\n----\n---\nbody";
        QTest::newRow("dashes and a word do not close")
            << "---\ntitle: a\n--- x\n---\nbody" << QStringList() << "---\ntitle: a\n--- x\n---\nbody";
        QTest::newRow("rule after the block stays in the body")
            << "---\ntitle: a\n---\n----\nbody" << QStringList{"title", "a"} << "----\nbody";
        QTest::newRow("BOM and CRLF") << u"\uFEFF---\r\nid: 1\r\ntags:\r\n  - a\r\n---\r\n\r\nBody\r\n"_s
                                      << QStringList{"id", "1", "tags", "\n  - a"} << "Body\n";
        // A carriage return without a line feed is neither a line end nor a blank, so "x:" is no
        // key here. The proper block further down must not be picked up either, since it isn't at
        // the top.
        QTest::newRow("carriage return after a colon is no key")
            << "---\nx:\rf\n---\n\n---\nid: 1\n---\n" << QStringList() << "---\nx:\rf\n---\n\n---\nid: 1\n---\n";
        QTest::newRow("BOMs before the text") << u"\uFEFF\uFEFF---\nid: 1\n---\n\nBody"_s << QStringList{"id", "1"}
                                              << "Body";
        QTest::newRow("BOMs before a text without front matter") << u"\uFEFF\uFEFFBody"_s << QStringList() << "Body";
        // The mark sits after the opening rule here. It must not become part of the key, or id
        // would not be found.
        QTest::newRow("BOM at the first front-matter line")
            << u"---\n\uFEFFid: 1\ntags: [a]\n---\n\nBody"_s << QStringList{"id", "1", "tags", "[a]"} << "Body";
        // Just the carriage return directly before the line feed belongs to the line end; the one
        // in front of it is content and stays.
        QTest::newRow("CR CR LF keeps one CR") << "---\nid: 1\n---\n\nA\r\r\nB\r\n" << QStringList{"id", "1"}
                                               << "A\r\nB\n";
        QTest::newRow("comments and dash items")
            << "---\n# c\ntags:\n- a\n---\nB" << QStringList{"tags", "\n- a"} << "B";
        // 18 is the full length with the NUL counted: 15 characters up to and including the blank
        // line, then A, NUL and B.
        QTest::newRow("NUL in body") << QString::fromUtf16(u"---\nid: 1\n---\n\nA\0B", 18) << QStringList{"id", "1"}
                                     << QString::fromUtf16(u"A\0B", 3);
        // fromUtf8 has already put replacement characters in place of the broken bytes, so the
        // test is that parsing leaves those alone.
        QTest::newRow("broken UTF-8") << QString::fromUtf8("---\nid: 1\n---\n\n\xff\xfe ok\xc3")
                                      << QStringList{"id", "1"} << QString::fromUtf8("\xff\xfe ok\xc3");
    }
    void parseDocument()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, entries);
        QFETCH(QString, body);
        const PageDocument doc = PageDocument::parse(text);
        QCOMPARE(flat(doc.meta), entries);
        QCOMPARE(doc.body, body);
        // Such a page must not gain front matter when saved and read again, even if its body opens
        // with rules. Pages with entries are left out, since a rewrite may reorder or clean those.
        if (entries.isEmpty())
            QCOMPARE(PageDocument::parse(doc.serialized()), doc);
    }

    void split()
    {
        // Unlike parse(), this gives the front matter as text, without the rules, the carriage
        // returns and the separating blank line.
        QCOMPARE(PageDocument::split("---\r\nid: 1\r\n---\r\n\r\nB"),
                 (std::optional<PageDocument::Parts>({"id: 1", "B"})));
        QVERIFY(!PageDocument::split("plain").has_value());
    }

    void looksLikeFrontMatter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yes");
        QTest::newRow("key lines") << "id: 1\ntitle: x" << true;
        // Lines with dashes or indentation, comments and blank lines are allowed, provided a real
        // key is there as well; "tags:" counts because the line ends right after the colon.
        QTest::newRow("key at line end") << "tags:\n  - a\n- b\n-\n# c\n\n   " << true;
        QTest::newRow("empty") << "" << false;
        // Allowed lines alone are not enough: without a single key it isn't front matter.
        QTest::newRow("only comments") << "# a\n# b" << false;
        QTest::newRow("paragraph") << "Just a paragraph" << false;
        // One line of prose spoils the whole block, even with a proper key before it.
        QTest::newRow("paragraph with a key") << "id: 1\nJust a paragraph" << false;
        QTest::newRow("colon without blank") << "a:b" << false;
        // The first colon decides, and b follows it directly. The later colon with a blank isn't
        // looked at.
        QTest::newRow("second colon decides nothing") << "a:b: c" << false;
        QTest::newRow("dash key") << "-a: 1" << false;
        // A colon inside the quotes is part of the key, so the one after the closing quote is the
        // one that counts.
        QTest::newRow("quoted key with a colon") << "\"a:b\": 1" << true;
        QTest::newRow("carriage return after a colon") << "x:\rf" << false;
        QTest::newRow("key line ending in a carriage return") << "id: 1\r" << true;
        QTest::newRow("four dashes") << "id: 1\n----" << false;
    }
    void looksLikeFrontMatter()
    {
        QFETCH(QString, text);
        QFETCH(bool, yes);
        QCOMPARE(PageDocument::looksLikeFrontMatter(text), yes);
    }

    // Files the application wrote and nothing changed come back byte for byte.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // The keys stand in the order in which they are saved. In any other order the text would
        // come back rearranged, as rewriteOrdersKeys() shows.
        QTest::newRow("all page keys") << "---\nid: 0D3F\ntitle: \"Re: plan\"\ncreated: 2025-03-07T14:05:09Z\n"
                                          "modified: 2025-03-08T09:00:00Z\ntags: [work, \"a, b\"]\norder: 3\n"
                                          "pinned: true\ncolor: red\nparent: 9A\nmode: meeting\n---\n\n# Body\n\ntext\n";
        QTest::newRow("block list tags") << "---\nid: 1\ntags:\n  - a\n  - b\n---\n\nx";
        // Keys that aren't page keys follow the page keys and keep their own order.
        QTest::newRow("unknown keys after page keys") << "---\nid: 1\nonenote_id: \"x:1\"\nparent_file: a.md\n---\n\n";
        QTest::newRow("multi-line value") << "---\nid: 1\nsummary: |\n  one\n\n  two\n---\n\nbody";
        QTest::newRow("value opening with a dash, continued")
            << "---\nid: 1\nsummary: -5 % budget,\n  agreed by all\n---\n\nbody";
        QTest::newRow("key that needs its quotes") << "---\nid: 1\n\"a: b\": 1\n\"- note\": x\n---\n\n";
        // parse() hides the mark from the key, but it has to be remembered, as it must be back in
        // its place when the page is written.
        QTest::newRow("BOM at the first front-matter line") << u"---\n\uFEFFid: 1\n---\n\nbody"_s;
        // Body text in memory can contain a carriage return before a line feed. It must be written
        // as it was read, with none added or taken away.
        QTest::newRow("CR CR LF in the body") << "---\nid: 1\n---\n\nA\r\r\nB\r\r\r\n";
        QTest::newRow("CR CR LF without front matter") << "A\r\r\nB";
        QTest::newRow("two rules at the top") << "---\n---\n\ntext\n";
        QTest::newRow("no front matter") << "Just text\n---\nafter a rule\n";
        QTest::newRow("empty") << "";
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QCOMPARE(PageDocument::parse(text).serialized(), text);
    }

    // A rewrite for a tag, an id or a one-line edit changes those lines and no other byte: each line it
    // leaves keeps its ending, new and changed lines take the ending most lines have, marks stay.
    void rewriteKeepsLineEndsAndMarks_data()
    {
        QTest::addColumn<QString>("text");
        // "tag" adds the tag b, "id" sets a new id, "edit" changes Two to 2 in the body, and
        // "save" sets the modified date and does that same edit.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        const QString crlf = "---\r\nid: 1\r\ntags: [a]\r\n---\r\n\r\nOne\r\nTwo\r\nThree\r\n";
        QTest::newRow("CRLF, tag") << crlf << "tag"
                                   << "---\r\nid: 1\r\ntags: [a, b]\r\n---\r\n\r\nOne\r\nTwo\r\nThree\r\n";
        QTest::newRow("CRLF, edit") << crlf << "edit"
                                    << "---\r\nid: 1\r\ntags: [a]\r\n---\r\n\r\nOne\r\n2\r\nThree\r\n";
        // The page has no front matter yet. Both of its lines end in CR LF, so the whole new
        // block, its blank line included, is written that way.
        QTest::newRow("CRLF, new id") << "One\r\nTwo\r\n" << "id" << "---\r\nid: N\r\n---\r\n\r\nOne\r\nTwo\r\n";
        const QString lf = "---\nid: 1\ntags: [a]\n---\n\nOne\nTwo\nThree\n";
        QTest::newRow("LF, tag") << lf << "tag" << "---\nid: 1\ntags: [a, b]\n---\n\nOne\nTwo\nThree\n";
        QTest::newRow("LF, edit") << lf << "edit" << "---\nid: 1\ntags: [a]\n---\n\nOne\n2\nThree\n";
        QTest::newRow("BOM and CRLF, tag")
            << u"\uFEFF---\r\nid: 1\r\n---\r\n\r\nOne\r\n"_s << "tag"
            << u"\uFEFF---\r\nid: 1\r\ntags: [b]\r\n---\r\n\r\nOne\r\n"_s;
        // The mark has to stay at the very start of the text, so the new block goes in after it.
        // The last line had no line end and gets none.
        QTest::newRow("BOM and CRLF, new id")
            << u"\uFEFFOne\r\nTwo"_s << "id" << u"\uFEFF---\r\nid: N\r\n---\r\n\r\nOne\r\nTwo"_s;
        QTest::newRow("BOM and LF, edit") << u"\uFEFF---\nid: 1\n---\n\nTwo\n"_s << "edit"
                                          << u"\uFEFF---\nid: 1\n---\n\n2\n"_s;
        // Most lines end in CR LF: the changed ones take it, the untouched LF lines keep theirs.
        const QString mixed = "---\r\nid: 1\r\ntags: [a]\n---\r\n\r\nOne\nTwo\nThree\r\n";
        // Five of the eight lines end in CR LF, so the rewritten tags line changes from LF to CR
        // LF. One and Two are untouched and keep their LF.
        QTest::newRow("mixed, tag") << mixed << "tag"
                                    << "---\r\nid: 1\r\ntags: [a, b]\r\n---\r\n\r\nOne\nTwo\nThree\r\n";
        // Now the tags line keeps its LF because it didn't change, and the edited line takes CR
        // LF.
        QTest::newRow("mixed, edit") << mixed << "edit"
                                     << "---\r\nid: 1\r\ntags: [a]\n---\r\n\r\nOne\n2\r\nThree\r\n";
        // Two separate changes at once: the unchanged lines between them, tags and One, must still
        // be matched with their own line ends.
        QTest::newRow("mixed, a save stamps the date and edits a line")
            << "---\r\nid: 1\r\nmodified: 2020-01-01T00:00:00Z\r\ntags: [a]\n---\r\n\r\nOne\nTwo\nThree\r\n" << "save"
            << "---\r\nid: 1\r\nmodified: 2025-01-01T00:00:00Z\r\ntags: [a]\n---\r\n\r\nOne\n2\r\nThree\r\n";
        // Two LF against one CR LF, so the new block uses LF, while the first body line keeps its
        // CR LF.
        QTest::newRow("mostly LF, new id") << "One\r\nTwo\nThree\n" << "id"
                                           << "---\nid: N\n---\n\nOne\r\nTwo\nThree\n";
        QTest::newRow("no final line end, tag")
            << "---\r\nid: 1\r\n---\r\n\r\nOne\r\nThree" << "tag"
            << "---\r\nid: 1\r\ntags: [b]\r\n---\r\n\r\nOne\r\nThree";
        // The edited line would take CR LF, but as the last line it had no line end, and it must
        // not gain one.
        QTest::newRow("no final line end, last line edited")
            << "---\r\nid: 1\r\n---\r\n\r\nOne\r\nTwo" << "edit" << "---\r\nid: 1\r\n---\r\n\r\nOne\r\n2";
        // A separating blank line that was not in the file isn't added by a change elsewhere.
        QTest::newRow("no blank line after the rule, tag")
            << "---\r\nid: 1\r\n---\r\n# One\r\n" << "tag" << "---\r\nid: 1\r\ntags: [b]\r\n---\r\n# One\r\n";
        QTest::newRow("no blank line, LF, tag") << "---\nid: 1\n---\n# One\n" << "tag"
                                                << "---\nid: 1\ntags: [b]\n---\n# One\n";
        // Only the line with Two changes; the extra carriage return after A is content and stays.
        QTest::newRow("CR CR LF in a CRLF body, edit")
            << "---\r\nid: 1\r\n---\r\n\r\nA\r\r\nTwo\r\n" << "edit" << "---\r\nid: 1\r\n---\r\n\r\nA\r\r\n2\r\n";
    }
    void rewriteKeepsLineEndsAndMarks()
    {
        QFETCH(QString, text);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        PageDocument doc = PageDocument::parse(text);
        // Checked before any change: otherwise a page that doesn't even survive plain reading and
        // writing would look like a fault of the edit.
        QCOMPARE(doc.serialized(), text);
        if (change == u"tag")
            doc.meta.setList(QStringLiteral("tags"), doc.tags() << QStringLiteral("b"));
        else if (change == u"id")
            doc.meta.setRaw(QStringLiteral("id"), QStringLiteral("N"));
        else if (change == u"save")
            doc.meta.setRaw(QStringLiteral("modified"), QStringLiteral("2025-01-01T00:00:00Z"));
        // The body in memory uses plain line feeds, so the edit replaces just the word and
        // serialized() has to supply the line ends.
        if (change == u"edit" || change == u"save")
            doc.body.replace(QStringLiteral("Two"), QStringLiteral("2"));
        QCOMPARE(doc.serialized(), expected);
        // The expected text must also read back as the edited body, which shows that the line ends
        // chosen don't leak into it.
        QCOMPARE(PageDocument::parse(expected).body, doc.body);
    }

    void aBodyEditedToOpenWithABlankLineKeepsIt()
    {
        PageDocument doc = PageDocument::parse("---\nid: 1\n---\nOne\n");
        // The file had no blank line after the rule. If this body were written directly behind it,
        // its own first blank line would be taken for the separator on the next read and
        // disappear.
        doc.body = QStringLiteral("\nOne\n");
        QCOMPARE(PageDocument::parse(doc.serialized()).body, doc.body);
        // Here the text stopped right after the closing rule, without a line end. One has to be
        // added, or the body would continue the rule as "---One", which no longer closes the
        // block.
        doc = PageDocument::parse("---\nid: 1\n---");
        doc.body = QStringLiteral("One");
        QCOMPARE(doc.serialized(), QStringLiteral("---\nid: 1\n---\nOne"));
    }

    void rewriteOrdersKeys()
    {
        // Page keys in the wrong order, an unknown key in front, a comment and a repeated title.
        // The rewrite sorts the page keys, moves the unknown one to the end, and drops the comment
        // and the second title.
        const QString text = "---\nonenote_id: x\ntitle: T\n# note\nmode: meeting\nid: 1\ntitle: dup\n"
                             "tags: [a]\n---\n\nB";
        QCOMPARE(PageDocument::parse(text).serialized(),
                 QString("---\nid: 1\ntitle: T\ntags: [a]\nmode: meeting\nonenote_id: x\n---\n\nB"));
    }

    void readers()
    {
        const PageDocument doc = PageDocument::parse(
            "---\nid: \"\"\ncolor: ' '\nparent: P1\nmode: meeting # later\ncreated: soon\n"
            "modified: \"2025-03-07\"\ntags: [\"#Work\", \"##\", Home, work]\n---\n");
        // An empty id counts as no id.
        QVERIFY(!doc.id().has_value());
        // A single blank in quotes is a value, though; it is not trimmed away.
        QCOMPARE(doc.color(), std::optional<QString>(" "));
        QCOMPARE(doc.parent(), std::optional<QString>("P1"));
        QCOMPARE(doc.mode(), std::optional<QString>("meeting"));
        // A date that can't be read counts as missing and doesn't make the page fail.
        QVERIFY(!doc.created().has_value());
        QCOMPARE(doc.modified(), std::optional<QDateTime>(utc(2025, 3, 7)));
        // Tags are normalized one by one: "#Work" becomes work, "##" has nothing left and is
        // dropped, and Home becomes home. Repeats are kept, so work appears twice.
        QCOMPARE(doc.tags(), (QStringList{"work", "home", "work"}));
        QCOMPARE(PageDocument().tags(), QStringList());
    }

    void largePage()
    {
        QString body;
        body.reserve(5 * 1024 * 1024 + 64);
        // Each pass adds a line of four dashes. There are a great many that resemble a closing
        // rule, and none may be taken for one.
        while (body.size() < 5 * 1024 * 1024)
            body += u"A line of text with a rule below\n----\n";
        const QString text = "---\nid: big\n---\n\n" + body;
        const PageDocument doc = PageDocument::parse(text);
        QCOMPARE(doc.meta.value(u"id"), std::optional<QString>("big"));
        QCOMPARE(doc.body.size(), body.size());
        QCOMPARE(doc.serialized(), text);

        // Unclosed: the whole text stays the body.
        const PageDocument unclosed = PageDocument::parse("---\n" + body);
        QVERIFY(unclosed.meta.isEmpty());
        // The four extra characters are the opening rule and its line feed, which stay in the body
        // when the block isn't closed.
        QCOMPARE(unclosed.body.size(), body.size() + 4);
    }

    // Real pages written by other people: read and written back unchanged, with or without our header.
    void corpusRoundTrip()
    {
        const QDir corpus(QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/rust-book"));
        // The pages lie outside the source folder, so a checkout without them skips this test
        // instead of failing it.
        if (!corpus.exists())
            QSKIP("The rust-book corpus is not available.");
        QDirIterator it(corpus.path(), {"*.md"}, QDir::Files, QDirIterator::Subdirectories);
        int seen = 0;
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(f.readAll());
            // The mark and the CR LF line ends are removed first because the body is compared with
            // this text below, and parse() leaves neither in the body.
            if (text.startsWith(QChar(0xfeff)))
                text.remove(0, 1);
            text.replace("\r\n", "\n");
            const PageDocument plain = PageDocument::parse(text);
            // No page in this collection has front matter, so entries found here would mean that
            // ordinary text was mistaken for it.
            QVERIFY2(plain.meta.isEmpty(), qPrintable(f.fileName()));
            QCOMPARE(plain.serialized(), text);

            // The same page again under a header in the written form. Whatever the page opens
            // with, it must remain the body.
            const QString withHeader = "---\nid: X\ntitle: \"A: b\"\ntags: [rust]\n---\n\n" + text;
            const PageDocument doc = PageDocument::parse(withHeader);
            QCOMPARE(doc.meta.value(u"title"), std::optional<QString>("A: b"));
            QCOMPARE(doc.body, text);
            QCOMPARE(doc.serialized(), withHeader);
            ++seen;
        }
        // A folder that exists but holds no pages would otherwise pass without having checked
        // anything.
        QVERIFY(seen > 0);
    }

    // ---- Dates and tags

    void parseDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: no date
        QTest::newRow("internet") << "2025-03-07T14:05:09Z" << utc(2025, 3, 7, 14, 5, 9);
        QTest::newRow("fractional") << "2025-03-07T14:05:09.250Z" << utc(2025, 3, 7, 14, 5, 9, 250);
        // Digits beyond milliseconds are cut off: .123456 becomes 123 ms.
        QTest::newRow("long fraction") << "2025-03-07T14:05:09.123456Z" << utc(2025, 3, 7, 14, 5, 9, 123);
        // An offset is converted to UTC by subtracting it: 14:05:09 at +02:00 is 12:05:09.
        QTest::newRow("offset") << "2025-03-07T14:05:09+02:00" << utc(2025, 3, 7, 12, 5, 9);
        // Five and a half hours later than 22:30 is 04:00 on the next day, so the date has to move
        // as well.
        QTest::newRow("negative offset") << "2025-03-07T22:30:00-05:30" << utc(2025, 3, 8, 4, 0, 0);
        // With a space and no zone the time is taken as local. The expected value is computed from
        // the machine's own time zone, so the row holds anywhere.
        QTest::newRow("spaced local") << "2025-03-07 14:05:09"
                                      << QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9), Qt::LocalTime).toUTC();
        QTest::newRow("day only") << "2025-03-07" << utc(2025, 3, 7);
        QTest::newRow("space and offset") << "2025-03-07 14:05:09+01:00" << utc(2025, 3, 7, 13, 5, 9);
        QTest::newRow("space and fraction") << "2025-03-07 14:05:09.5Z" << utc(2025, 3, 7, 14, 5, 9, 500);
        QTest::newRow("blanks around") << "  2025-03-07T14:05:09Z\t" << utc(2025, 3, 7, 14, 5, 9);
        // Seconds are required as soon as there is a time; nothing is filled in.
        QTest::newRow("no seconds") << "2025-03-07 14:05" << QDateTime();
        // With the T a zone is required. The same time written with a space is accepted and read
        // as local.
        QTest::newRow("no zone") << "2025-03-07T14:05:09" << QDateTime();
        QTest::newRow("no such day") << "2025-02-30" << QDateTime();
        // Hour 24 is refused instead of being rolled over to midnight of the next day.
        QTest::newRow("no such hour") << "2025-03-07T24:00:00Z" << QDateTime();
        QTest::newRow("trailing text") << "2025-03-07T14:05:09Z x" << QDateTime();
        QTest::newRow("word") << "yesterday" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseDate()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const std::optional<QDateTime> parsed = DateCoding::parse(text);
        QCOMPARE(parsed.has_value(), date.isValid());
        if (parsed) {
            QCOMPARE(*parsed, date);
            // QDateTime compares moments in time, so an equal value in another zone would pass the
            // check above; the zone is therefore tested by itself.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
        }
    }

    void writeDates()
    {
        const QDateTime d = utc(2025, 3, 7, 14, 5, 9, 250);
        // Drops the 250 ms, which fractional() keeps.
        QCOMPARE(DateCoding::internet(d), QString("2025-03-07T14:05:09Z"));
        QCOMPARE(DateCoding::fractional(d), QString("2025-03-07T14:05:09.250Z"));
        QCOMPARE(DateCoding::dayOnly(d), QString("2025-03-07"));
        // The same moment held at two hours east of UTC must be written as the same UTC text, so
        // the input's zone doesn't matter.
        QCOMPARE(DateCoding::internet(d.toOffsetFromUtc(7200)), QString("2025-03-07T14:05:09Z"));
        // The spaced form carries no zone and is read as local time, so writing it has to use
        // local time too. The milliseconds are lost on the way.
        QCOMPARE(DateCoding::parse(DateCoding::spaced(d)), std::optional<QDateTime>(utc(2025, 3, 7, 14, 5, 9)));
        // The written form is bare and reads back as the same second.
        YAMLMap map;
        // Set without quoteIfNeeded(), which would put quotes around it because of the colons in
        // the time.
        map.setRaw("created", DateCoding::internet(d));
        QCOMPARE(map.serialized(), QString("created: 2025-03-07T14:05:09Z"));
        QCOMPARE((PageDocument{map, {}}.created()), std::optional<QDateTime>(utc(2025, 3, 7, 14, 5, 9)));
    }

    void normalizeTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("normal");
        QTest::newRow("number sign") << "#Work" << "work";
        // All leading number signs are removed, not just the first.
        QTest::newRow("two number signs") << "##Work" << "work";
        QTest::newRow("blanks and line breaks") << " \tWork\n" << "work";
        // Blanks are trimmed before the signs are removed and not again afterwards, so the one
        // behind the sign remains.
        QTest::newRow("blank after sign stays") << "# Work" << " work";
        // Nothing is left of such a tag; PageDocument::tags() drops it, as readers() shows.
        QTest::newRow("only signs") << "###" << "";
        // Lower case applies beyond ASCII, so accented capitals end up as the same tag as their
        // small letters.
        QTest::newRow("non-ASCII") << u"ÉTÉ"_s << u"été"_s;
    }
    void normalizeTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, normal);
        QCOMPARE(Tagging::normalize(tag), normal);
    }
};

QTEST_GUILESS_MAIN(TestFrontMatter)
#include "Storage/DateCoding.h"
#include "Storage/PageDocument.h"
#include "Storage/Tagging.h"
#include "Storage/YAMLMap.h"
#include "tst_frontmatter.moc"
