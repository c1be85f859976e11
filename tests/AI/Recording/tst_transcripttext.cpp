// The transcript's text forms: the clock stamp, the telling order, the plain transcript the AI reads, the
// page's "## Transcript" section with its repeat guard, and lines that hold markup.
#include "AI/Recording/RecordingResults.h"
#include "Markdown/MarkdownTree.h"
#include "SpokenLines.h"

#include <QtTest>

#include <cmath>

// Calls the text functions of RecordingController and RecordingResults with hand-built manifests,
// chunks and lines, and compares what they return with exact strings. A slot ending in _data fills
// a table, and the slot of the same name fetches a row by column name and type, so the two must be
// changed together. The section tests go through sectionOf, which fixes locale and time zone to
// fit the header constant. The markup test parses the section again and reads it back with
// shownText, since there it matters what a reader sees and not which escapes were used.
Q_DECLARE_METATYPE(RecordingResults::Step)

namespace {

// A locale with a 24-hour clock, so the header reads the same on every machine.
const QLocale britain(QLocale::English, QLocale::UnitedKingdom);
// This is only the start of the header line: each expected text adds the recording's length and
// the closing asterisk, as in header + "1:30*". The time is UTC, so it fits sectionOf and not a
// section made for another zone.
const QString header = QStringLiteral("*Recorded 4 Mar 2025, 09:15 · ");

// Gives the whole section, not just its text, because the repeat guard takes the section itself.
RecordingController::TranscriptSection sectionOf(const RecordingManifest &manifest, const QString &problem = QString())
{
    return RecordingController::transcriptSection(manifest, problem, britain, QTimeZone::utc());
}

// The plain text of a block as the editor shows it: its text, code and break nodes, in order.
QString shownText(MarkdownNode block)
{
    QString out;
    MarkdownWalk walk(block);
    // Emphasis nodes add nothing themselves, so a real pair of asterisks disappears from the
    // result while an escaped one stays as a character. That difference lets a comparison tell
    // markup from plain text.
    while (walk.next())
        if (walk.entering() && (walk.node().kind() == MarkdownNode::Kind::text || walk.node().kind() == MarkdownNode::Kind::code))
            out += walk.node().literal();
    return out;
}

} // namespace

class TestTranscriptText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theClockStampTruncatesAndTurnsToHoursAtOneHour_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("start") << 0.0 << "0:00";
        // Rounding would give 1:00 here; a stamp must not name a second that has not been reached.
        QTest::newRow("just under a minute") << 59.9 << "0:59";
        QTest::newRow("a minute and five") << 65.0 << "1:05";
        QTest::newRow("last second of the hour") << 3599.0 << "59:59";
        QTest::newRow("an hour") << 3600.0 << "1:00:00";
        // Hours are not padded, while minutes take two digits as soon as hours are shown: 36000 s
        // is 10:00:00, but 65 s is 1:05.
        QTest::newRow("ten hours") << 36000.0 << "10:00:00";
        QTest::newRow("negative") << -3.0 << "0:00";
        // NaN compares false with every number, so a check for seconds < 0 alone would let it
        // through to the conversion to whole seconds, which C++ leaves undefined.
        QTest::newRow("not a number") << std::nan("") << "0:00";
    }
    void theClockStampTruncatesAndTurnsToHoursAtOneHour()
    {
        QFETCH(double, seconds);
        QFETCH(QString, stamp);
        QCOMPARE(RecordingController::clock(seconds), stamp);
    }

    void tellingOrderSortsByTimeAndKeepsTiesInInputOrder_data()
    {
        QTest::addColumn<QVector<SpokenLine>>("input");
        QTest::addColumn<QStringList>("told");
        // All three lines are at 5 s. Sorting ties by text would give a, b, c, and grouping them
        // by speaker would give b, c, a, so only a stable sort on the time passes.
        QTest::newRow("ties") << QVector<SpokenLine>{them(5, "b"), you(5, "a"), them(5, "c")} << QStringList{"b", "a", "c"};
        // The line at 2 s moves to the front, and the two at 10 s keep their order behind it.
        QTest::newRow("earlier line later in the input moves ahead")
            << QVector<SpokenLine>{you(10, "late"), them(2, "early"), you(10, "late too")} << QStringList{"early", "late", "late too"};
        QTest::newRow("none") << QVector<SpokenLine>{} << QStringList{};
    }
    void tellingOrderSortsByTimeAndKeepsTiesInInputOrder()
    {
        QFETCH(QVector<SpokenLine>, input);
        QFETCH(QStringList, told);
        QCOMPARE(textsOf(RecordingController::inOrder(input)), told);
    }

    void thePlainTranscriptIsOneLabelledLinePerLineWithoutATrailingNewline_data()
    {
        QTest::addColumn<QVector<SpokenLine>>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QVector<SpokenLine>{} << "";
        // The line break stands between lines and not after the last one; 70.5 s is cut to 1:10.
        QTest::newRow("both sides") << QVector<SpokenLine>{you(65, "Thanks for joining"), them(70.5, "Glad to be here")}
                                    << "[1:05] You: Thanks for joining\n[1:10] Them: Glad to be here";
        // 3725 s is one hour, two minutes and five seconds. The line at -2 s is stamped 0:00
        // instead of being dropped.
        QTest::newRow("past an hour, and before the start")
            << QVector<SpokenLine>{them(-2, "Hello?"), you(3725, "Wrapping up")} << "[0:00] Them: Hello?\n[1:02:05] You: Wrapping up";
    }
    void thePlainTranscriptIsOneLabelledLinePerLineWithoutATrailingNewline()
    {
        QFETCH(QVector<SpokenLine>, input);
        QFETCH(QString, text);
        QCOMPARE(RecordingController::lines(input), text);
    }

    void theChunksTranscriptTakesLinesFirstThenATextAtTheChunksTime_data()
    {
        QTest::addColumn<QVector<RecordedChunk>>("chunks");
        QTest::addColumn<QString>("text");
        // A list that is present but empty differs from no list: it hides the chunk's text, so
        // "ignored" must not appear.
        QTest::newRow("empty lines hide the text") << QVector<RecordedChunk>{chunk(0, 0, 60, QVector<SpokenLine>{}, "ignored")} << "";
        // Without lines the text would be used, but an empty one must not leave a bare "[0:00]"
        // behind.
        QTest::newRow("no lines and an empty text") << QVector<RecordedChunk>{chunk(0, 0, 60, std::nullopt, "")} << "";
        QTest::newRow("no lines and no text") << QVector<RecordedChunk>{chunk(0, 0, 60)} << "";
        // Lines keep the chunk's own order here, so the one at 4 s comes before the one at 2 s;
        // sorting is left to inOrder. The second chunk has no lines, so its text is stamped with
        // the chunk's offset, 60 s or 1:00, and has no speaker.
        QTest::newRow("lines, then a text")
            << QVector<RecordedChunk>{chunk(0, 0, 60, QVector<SpokenLine>{you(4, "Hi"), them(2, "Hey")}),
                                      chunk(1, 60, 60, std::nullopt, "Budget talk")}
            << "[0:04] You: Hi\n[0:02] Them: Hey\n[1:00] Budget talk";
    }
    void theChunksTranscriptTakesLinesFirstThenATextAtTheChunksTime()
    {
        QFETCH(QVector<RecordedChunk>, chunks);
        QFETCH(QString, text);
        QCOMPARE(RecordingController::transcript(chunks), text);
    }

    void aTextHasWordsWhenItHoldsALetterOrANumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("words");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("punctuation and spaces") << " ... ?! — " << false;
        QTest::newRow("one digit") << "…3" << true;
        QTest::newRow("a letter beyond ascii") << "é" << true;
        // This letter takes two UTF-16 units in a QString, and neither half counts as a letter
        // alone, so the check has to go by whole code points.
        QTest::newRow("a letter beyond the basic plane") << "\U0001D400" << true;
        // Currency, mathematical and music signs are neither letters nor numbers, so a text made
        // of them counts as wordless.
        QTest::newRow("symbols") << "€ + ♪" << false;
    }
    void aTextHasWordsWhenItHoldsALetterOrANumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        QCOMPARE(RecordingController::hasWords(text), words);
    }

    void theSectionTellsEachFormOfARecording_data()
    {
        QTest::addColumn<RecordingManifest>("manifest");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("text");

        // The chunks reach 60 + 30.5 = 90.5 s, cut to 1:30 in the header. The second chunk has no
        // lines, so it adds to the length but gives no paragraph.
        QTest::newRow("chunk lines")
            << manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{you(5, "Thanks for joining"), them(65, "Happy to")}),
                           chunk(1, 60, 30.5, QVector<SpokenLine>{})})
            << "" << "## Transcript\n\n" + header + "1:30*\n\n**0:05 You:** Thanks for joining\n\n**1:05 Them:** Happy to\n";
        // A chunk's text has no speaker, so only its time is bold. A line with empty text still
        // keeps its stamp and label, followed by a space.
        QTest::newRow("a chunk with only its text, and a line without text")
            << manifestOf({chunk(0, 0, 60, std::nullopt, "Budget talk"), chunk(1, 60, 60, QVector<SpokenLine>{you(61, "")})})
            << "" << "## Transcript\n\n" + header + "2:00*\n\n**0:00** Budget talk\n\n**1:01 You:** \n";

        // A covered chunk starts at most a second before the live window; its line in that second stays.
        RecordingManifest live = manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{}),
                                             chunk(1, 60, 60, QVector<SpokenLine>{them(70, "Chunk words inside"), you(60.5, "Before the live window")})});
        // The live window opens at 60.8 s. The chunk's line at 60.5 s lies before it and stays,
        // while the one at 70 s lies inside it and gives way to the live lines. What remains is
        // told by time: 60.5, 72, 90, although the live list holds 90 first.
        live.liveFrom = 60.8;
        live.live = QVector<SpokenLine>{them(90, "The budget is approved"), you(72, "Good morning everyone")};
        QTest::newRow("live lines with the chunk's lines outside the live window")
            << live << ""
            << "## Transcript\n\n" + header +
                   "2:00*\n\n**1:00 You:** Before the live window\n\n**1:12 You:** Good morning everyone\n\n**1:30 Them:** The budget is approved\n";

        // Both sides say the same words half a second apart, which is the call heard again by the
        // microphone, so only the other side's line is told. With no chunks the header's length is
        // 0:00 even though a line stands at 3 s: the length does not come from the lines.
        RecordingManifest echoed = manifestOf({});
        echoed.live = QVector<SpokenLine>{them(3, "the quarterly numbers look strong"), you(3.5, "the quarterly numbers look strong")};
        echoed.liveFrom = 0;
        QTest::newRow("live lines without the call's echo")
            << echoed << "" << "## Transcript\n\n" + header + "0:00*\n\n**0:03 Them:** the quarterly numbers look strong\n";

        QTest::newRow("empty") << manifestOf({}) << "" << "## Transcript\n\n" + header + "0:00*\n\n*No speech was transcribed.*\n";
        RecordingManifest liveEmpty = manifestOf({chunk(0, 0, 60)});
        // An empty live list must read like silence, with the same sentence as a recording that
        // has none.
        liveEmpty.live = QVector<SpokenLine>{};
        QTest::newRow("empty live list") << liveEmpty << "" << "## Transcript\n\n" + header + "1:00*\n\n*No speech was transcribed.*\n";
        // The problem follows the no-speech sentence inside the same pair of asterisks, so the two
        // read as one note.
        QTest::newRow("empty with a problem")
            << manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{})})
            << "Transcripts aren't available for this device's language yet. The audio still records."
            << "## Transcript\n\n" + header +
                   "1:00*\n\n*No speech was transcribed. Transcripts aren't available for this device's language yet. The audio still records.*\n";
    }
    void theSectionTellsEachFormOfARecording()
    {
        QFETCH(RecordingManifest, manifest);
        QFETCH(QString, problem);
        QFETCH(QString, text);
        QCOMPARE(sectionOf(manifest, problem).text, text);
    }

    void theHeaderDateFollowsTheUsersLocale()
    {
        const RecordingManifest manifest = manifestOf({});
        // Berlin is an hour ahead of UTC in early March, so 09:15 becomes 10:15, and the month's
        // name comes from the locale.
        const QString german = RecordingController::transcriptSection(manifest, {}, QLocale(QLocale::German, QLocale::Germany),
                                                                      QTimeZone("Europe/Berlin")).header;
        QCOMPARE(german, QStringLiteral("*Recorded 4. März 2025, 10:15 · 0:00*"));
    }

    void theRepeatGuardFindsAnUnconfirmedSectionSpokenOrSilent_data()
    {
        QTest::addColumn<RecordingManifest>("manifest");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("found");

        RecordingManifest spoken = manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{you(5, "Thanks for joining")})});
        // False means a write was begun and never confirmed, the state in which the page may or
        // may not already hold the section.
        spoken.written = false;
        RecordingManifest silent = manifestOf({chunk(0, 0, 42, QVector<SpokenLine>{})});
        silent.written = false;
        const QString notes = QStringLiteral("# Weekly sync\n\nAgenda first.\n\n");
        const QString spokenSection = sectionOf(spoken).text;
        const QString silentSection = sectionOf(silent).text;

        QTest::newRow("a spoken section already in the page") << spoken << "" << notes + spokenSection << true;
        QTest::newRow("a silent section already in the page") << silent << "" << notes + silentSection << true;
        // The sentence in the page differs from the one looked for, so a silent section has to be
        // recognised without comparing its whole text.
        QTest::newRow("a silent section written with a problem, looked for without one")
            << silent << "" << notes + sectionOf(silent, "The speech model is missing.").text << true;
        QTest::newRow("a page without the section") << silent << "" << notes << false;
        // Both sections are silent and carry the same start time; only the length in the header,
        // 0:42 against 1:00, tells them apart.
        QTest::newRow("another recording's silent section")
            << silent << "" << notes + sectionOf(manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{})})).text << false;
        // Both headers say 1:00, so for a spoken section the header is not enough: the first line,
        // at 5 s here and 6 s there, must match too.
        QTest::newRow("the header with another first line")
            << spoken << "" << notes + sectionOf(manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{you(6, "Other")})})).text << false;
        RecordingManifest fresh = spoken;
        // No value means no write was begun, so the answer is false even though the page does hold
        // the very same section.
        fresh.written = std::nullopt;
        QTest::newRow("a manifest that never began a write is not looked for") << fresh << "" << notes + spokenSection << false;
    }
    void theRepeatGuardFindsAnUnconfirmedSectionSpokenOrSilent()
    {
        QFETCH(RecordingManifest, manifest);
        QFETCH(QString, problem);
        QFETCH(QString, body);
        QFETCH(bool, found);
        QCOMPARE(RecordingController::holdsUnconfirmedSection(manifest, sectionOf(manifest, problem), body), found);
    }

    void aLineHoldingMarkupIsOneParagraphShownAsText_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("live");
        QTest::newRow("line breaks and a heading") << "first\n\n## Next steps\nsecond" << false;
        QTest::newRow("a heading mark") << "# not a heading" << true;
        QTest::newRow("a script") << "<script>alert('x')</script>" << false;
        QTest::newRow("a link's end") << "see [docs](javascript:alert(1)) and ](javascript:alert(2))" << true;
        QTest::newRow("emphasis and a rule") << "**bold** _it_\n---\n===" << false;
    }
    void aLineHoldingMarkupIsOneParagraphShownAsText()
    {
        QFETCH(QString, said);
        QFETCH(bool, live);
        // The same words go in twice, as a labelled line and as a chunk's bare text, because each
        // form is written into the page differently. Two chunks of 60 s make the header say 2:00.
        RecordingManifest manifest = manifestOf({chunk(0, 0, 60, QVector<SpokenLine>{you(5, said)}),
                                                  chunk(1, 60, 60, std::nullopt, said)});
        if (live) {
            manifest.live = QVector<SpokenLine>{you(5, said)};
            manifest.liveFrom = 0;
            // The live window starts at 0 and covers this chunk, so its text must not appear
            // beside the live line; the expected paragraphs have no entry for it.
            manifest.chunks = {chunk(0, 0, 60, std::nullopt, said)};
        }
        // Something after the section must stay after it, outside any block the lines opened.
        const QString page = sectionOf(manifest).text + QStringLiteral("\nAfter the transcript\n");
        const MarkdownDocument document(page, MarkdownDocument::Options{.autolinks = true});

        QStringList headings, paragraphs;
        MarkdownWalk walk(document.root());
        while (walk.next()) {
            if (!walk.entering())
                continue;
            const MarkdownNode node = walk.node();
            QVERIFY2(node.kind() != MarkdownNode::Kind::htmlInline && node.kind() != MarkdownNode::Kind::htmlBlock,
                     qPrintable(page));
            QVERIFY2(node.kind() != MarkdownNode::Kind::link && node.kind() != MarkdownNode::Kind::thematicBreak,
                     qPrintable(page));
            if (node.kind() == MarkdownNode::Kind::heading)
                headings.append(shownText(node));
            if (node.kind() == MarkdownNode::Kind::paragraph)
                paragraphs.append(shownText(node));
        }
        // A second entry would mean that spoken words became a heading, either through "## Next
        // steps" or through "===" under a line.
        QCOMPARE(headings, QStringList{QStringLiteral("Transcript")});
        // Line breaks in the words come out as single spaces: "first\n\n## Next steps\nsecond" is
        // shown as "first ## Next steps second", in one paragraph.
        const QString shown = said.simplified();
        // The header's opening asterisk is dropped because the parsed text no longer has it. The
        // last entry proves that the text after the section is still a paragraph of its own.
        const QStringList expected =
            live ? QStringList{header.mid(1) + "1:00", "0:05 You: " + shown, "After the transcript"}
                 : QStringList{header.mid(1) + "2:00", "0:05 You: " + shown, "1:00 " + shown, "After the transcript"};
        QCOMPARE(paragraphs, expected);
    }

    void aNextStepBecomesAnUncheckedTaskWithWhoAndWhenAfterADash_data()
    {
        QTest::addColumn<RecordingResults::Step>("step");
        QTest::addColumn<QString>("markdown");
        QTest::newRow("text alone") << RecordingResults::Step{"Send the deck", {}, {}} << "- [ ] Send the deck";
        QTest::newRow("owner") << RecordingResults::Step{"Send the deck", "You", {}} << "- [ ] Send the deck — You";
        QTest::newRow("due") << RecordingResults::Step{"Send the deck", {}, "Friday"} << "- [ ] Send the deck — Friday";
        // The dash needs an owner or a due date, and the comma needs both, so a step lacking
        // either leaves no stray separator.
        QTest::newRow("both") << RecordingResults::Step{"Send the deck", "Dana", "next week"} << "- [ ] Send the deck — Dana, next week";
    }
    void aNextStepBecomesAnUncheckedTaskWithWhoAndWhenAfterADash()
    {
        QFETCH(RecordingResults::Step, step);
        QFETCH(QString, markdown);
        QCOMPARE(RecordingResults::stepMarkdown(step), markdown);
    }
};

QTEST_GUILESS_MAIN(TestTranscriptText)
#include "tst_transcripttext.moc"
