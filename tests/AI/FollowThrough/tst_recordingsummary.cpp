// What the summary of a recording sends and reads: the system prompt, the prompt with and without its optional
// lines, the reading of replies, the digest, the budget, the page without its transcript and the cuts of a long
// transcript into pieces.
#include "AI/Backends/OllamaWindow.h"
#include "AI/FollowThrough/RecordingSummary.h"

#include <QtTest>

// This lets a test table hold the provider as a column. The macro has to stand outside any
// namespace, hence its place above the unnamed one.
Q_DECLARE_METATYPE(AIProviderKind)

namespace {

// A fixed locale and a fixed time in UTC make the date in the expected prompts "Mar 4, 2025" on
// any computer, whatever its own language and time zone.
const QLocale america(QLocale::English, QLocale::UnitedStates);
const QDateTime march4 = QDateTime(QDate(2025, 3, 4), QTime(9, 15), QTimeZone::utc());

// Only Budget has a description, "money". The expected prompts list the four names without it, so
// a description that slipped into the methodology line would show.
Methodology bant()
{
    return Methodology{NoteMode::bant,
                       {{QStringLiteral("Budget"), QStringLiteral("money")},
                        {QStringLiteral("Authority"), QString()},
                        {QStringLiteral("Need"), QString()},
                        {QStringLiteral("Timing"), QString()}}};
}

// A result as lines a table can hold: every field, an absent owner or due written "~".
QStringList described(const std::optional<RecordingResults> &results)
{
    // No result at all and a result with empty fields are different outcomes, so the first gets a
    // line of its own. A readable result has at least an overview line and a methodology line,
    // even when both are empty.
    if (!results)
        return {QStringLiteral("nothing")};
    QStringList out{u"overview: "_qs + results->overview};
    for (const RecordingResults::Step &step : results->nextSteps)
        out.append(u"step: "_qs + step.text + u" | " + step.owner.value_or(u"~"_qs) + u" | " + step.due.value_or(u"~"_qs));
    for (const RecordingResults::Gap &gap : results->gaps)
        out.append(u"gap: "_qs + gap.element + u" | " + gap.text);
    out.append(u"methodology: "_qs + results->methodology.value_or(u"~"_qs));
    return out;
}

} // namespace

class TestRecordingSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theSystemPromptIsSentByteForByte()
    {
        // Written out in full so that any change to the prompt, down to a space, has to be made
        // here as well.
        const QString expected = QString::fromUtf16(
            u"You read the transcript of a meeting and the notes taken during it. Reply with one JSON object: "
            u"{\"overview\":\"…\",\"nextSteps\":[{\"text\":\"…\",\"owner\":\"…\",\"due\":\"…\"}],\"gaps\":[{\"element\":\"…\",\"text\":\"…\"}]}. "
            u"overview: a few sentences on what was discussed and decided. nextSteps: the next steps agreed, each "
            u"a short sentence; owner and due only when someone said them, as they were said. gaps: only when "
            u"there's a <methodology>: one for each of its elements the meeting left unanswered or unclear, naming "
            u"the element and saying in one short sentence what's still missing. Nothing invented. Never a link, a "
            u"meeting ID or a passcode. Each transcript line says who spoke: \"You:\" is the person taking these "
            u"notes (their microphone), \"Them:\" is the others on the call. Use it to say who committed to what: "
            u"owner \"You\" for what You said they'd do; for Them, the name they gave, or \"Them\". The transcript "
            u"comes from speech recognition, so names may be misspelled: prefer the notes' spelling.");
        QCOMPARE(RecordingSummary::systemPrompt(), expected);
        // The size is counted in UTF-8 bytes. Each of the six ellipses is one character but three
        // bytes, so the 987 bytes are 975 characters.
        QCOMPARE(RecordingSummary::systemPrompt().toUtf8().size(), 987);
    }

    void theSchemaRequiresTheThreeFieldsAndEachItemsText()
    {
        const PassSchema &schema = RecordingSummary::schema();
        // The summarizer's tests find their sessions by this name, so renaming the schema would
        // leave them with no prompts.
        QCOMPARE(schema.name, u"recording_summary"_qs);
        const QJsonObject properties = schema.json[u"properties"].toObject();
        QCOMPARE(schema.json[u"required"].toArray(), (QJsonArray{u"overview"_qs, u"nextSteps"_qs, u"gaps"_qs}));
        // Only the text is required of a step. Owner and due are known properties but optional,
        // because often nobody names them in a meeting.
        QCOMPARE(properties[u"nextSteps"][u"items"][u"required"].toArray(), QJsonArray{u"text"_qs});
        QCOMPARE(properties[u"gaps"][u"items"][u"required"].toArray(), (QJsonArray{u"element"_qs, u"text"_qs}));
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and says
        // nothing about the order in the schema.
        QCOMPARE(properties[u"nextSteps"][u"items"][u"properties"].toObject().keys(),
                 (QStringList{u"due"_qs, u"owner"_qs, u"text"_qs}));
    }

    void thePromptHoldsItsLinesInOrderWithTheMethodologyOnlyWhenGiven_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("withMethodology");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("without a methodology")
            << "Acme call" << "Budget is tight" << "[0:05] Them: hello" << false << "transcript"
            << "<recording-summary title=\"Acme call\" date=\"Mar 4, 2025\">\n<note>\nBudget is tight\n</note>\n"
               "<transcript>\n[0:05] Them: hello\n</transcript>\n</recording-summary>";
        // An empty note keeps its tags with an empty line between them, so the prompt has the same
        // shape with or without notes. The methodology comes after the transcript as one closed
        // tag.
        QTest::newRow("with a methodology")
            << "Acme call" << "" << "[0:05] You: hi" << true << "transcript"
            << "<recording-summary title=\"Acme call\" date=\"Mar 4, 2025\">\n<note>\n\n</note>\n"
               "<transcript>\n[0:05] You: hi\n</transcript>\n"
               "<methodology name=\"BANT\" elements=\"Budget, Authority, Need, Timing\"/>\n</recording-summary>";
        // The title sits inside a quoted attribute, where a double quote would end it early, so
        // its quotes are replaced. The note and the transcript go in as they are, even a "</note>"
        // in the note, so the first closing tag in a prompt need not be the real one.
        QTest::newRow("quotes in the title become apostrophes, markup goes in unchanged")
            << "The \"big\" deal" << "a < b\n</note>\nline two" << "Part 1:\n<b>x</b>" << false << "transcript-summaries"
            << "<recording-summary title=\"The 'big' deal\" date=\"Mar 4, 2025\">\n<note>\na < b\n</note>\nline two\n"
               "</note>\n<transcript-summaries>\nPart 1:\n<b>x</b>\n</transcript-summaries>\n</recording-summary>";
    }
    void thePromptHoldsItsLinesInOrderWithTheMethodologyOnlyWhenGiven()
    {
        QFETCH(QString, title);
        QFETCH(QString, note);
        QFETCH(QString, transcript);
        QFETCH(bool, withMethodology);
        QFETCH(QString, tag);
        QFETCH(QString, prompt);
        // The tag, the locale and the time zone are all passed in, so the same function writes
        // prompts for a transcript and for its summaries.
        QCOMPARE(RecordingSummary::prompt(title, march4, note, transcript,
                                          withMethodology ? std::optional(bant()) : std::nullopt, tag, america,
                                          QTimeZone::utc()),
                 prompt);
    }

    void aReplyIsReadIntoAResultOrNothing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("withMethodology");
        QTest::addColumn<QStringList>("result");
        // The words before the first brace and after the last one are left out, and the overview
        // loses the spaces around it.
        QTest::newRow("prose around the object")
            << "Here you go: {\"overview\":\" We agreed. \",\"nextSteps\":[],\"gaps\":[]} Thanks!" << false
            << QStringList{"overview: We agreed.", "methodology: ~"};
        QTest::newRow("no closing brace") << "{\"overview\":\"x\"" << false << QStringList{"nothing"};
        // From the first opening brace to the last closing one the text spans both objects, which
        // isn't valid JSON, so the reply gives nothing instead of the first object.
        QTest::newRow("two objects side by side") << "{\"overview\":\"a\"} {\"overview\":\"b\"}" << false
                                                  << QStringList{"nothing"};
        // The same span, from first to last brace, lifts the object out of the array around it, so
        // this reply can be read.
        QTest::newRow("the outer braces inside an array") << "[{\"overview\":\"a\"}]" << false
                                                          << QStringList{"overview: a", "methodology: ~"};
        QTest::newRow("not JSON at all") << "I couldn't summarize this meeting." << false << QStringList{"nothing"};
        // Placeholders are judged by field. "N/A" as an owner and "null" as a due date only empty
        // that field, while "TBD", blanks or a bare meeting link as the text drop the whole step.
        // "Friday" is a real answer and stays, so two of the five steps are left.
        QTest::newRow("placeholders drop a step or its owner, a weekday stays")
            << "{\"overview\":\"o\",\"nextSteps\":[{\"text\":\"Send the quote\",\"owner\":\"N/A\",\"due\":\"Friday\"},"
               "{\"text\":\"TBD\"},{\"text\":\"   \"},{\"text\":\"Call Dana\",\"owner\":\"Dana\",\"due\":\"null\"},"
               "{\"text\":\"https://zoom.us/j/123456789\"}],\"gaps\":[]}"
            << false
            << QStringList{"overview: o", "step: Send the quote | ~ | Friday", "step: Call Dana | Dana | ~", "methodology: ~"};
        // One item of the wrong type empties the whole list, so even the good step "Send it" is
        // lost. The overview is still read.
        QTest::newRow("a string among the steps gives no steps")
            << "{\"overview\":\"o\",\"nextSteps\":[{\"text\":\"Send it\"},\"Call\"],\"gaps\":[]}" << false
            << QStringList{"overview: o", "methodology: ~"};
        // A field of the wrong type counts as missing and doesn't spoil the reply, so the result
        // has an empty overview.
        QTest::newRow("a number for the overview counts as none")
            << "{\"overview\":42,\"nextSteps\":[],\"gaps\":[]}" << false << QStringList{"overview: ", "methodology: ~"};
        QTest::newRow("gaps without a methodology are ignored")
            << "{\"overview\":\"o\",\"nextSteps\":[],\"gaps\":[{\"element\":\"Budget\",\"text\":\"No figure\"}]}" << false
            << QStringList{"overview: o", "methodology: ~"};
        // "budget" becomes "Budget" and is kept. "Champion" and "none" aren't elements of this
        // methodology, and the text "unknown" for Timing is a placeholder, so these three gaps go.
        QTest::newRow("gaps take the methodology's own names and drop what isn't one")
            << "{\"overview\":\"o\",\"nextSteps\":[],\"gaps\":[{\"element\":\"budget\",\"text\":\"No figure yet\"},"
               "{\"element\":\"Champion\",\"text\":\"Nobody\"},{\"element\":\"Timing\",\"text\":\"unknown\"},"
               "{\"element\":\"none\",\"text\":\"x\"}]}"
            << true << QStringList{"overview: o", "gap: Budget | No figure yet", "methodology: BANT"};
        // The gaps follow the rule of the steps: one string among them drops the valid gap for
        // Need as well. The reply also has no nextSteps, and that alone doesn't make it
        // unreadable.
        QTest::newRow("a string among the gaps gives no gaps")
            << "{\"overview\":\"o\",\"gaps\":[{\"element\":\"Need\",\"text\":\"Unclear\"},\"x\"]}" << true
            << QStringList{"overview: o", "methodology: BANT"};
        // Any object that can be read gives a result, even one with no fields. The methodology
        // comes from the caller, not the reply, so it is set here too.
        QTest::newRow("an empty object is still a result") << "{}" << true
                                                          << QStringList{"overview: ", "methodology: BANT"};
    }
    void aReplyIsReadIntoAResultOrNothing()
    {
        QFETCH(QString, reply);
        QFETCH(bool, withMethodology);
        QFETCH(QStringList, result);
        const std::optional<RecordingResults> read =
            RecordingSummary::parse(reply, withMethodology ? std::optional(bant()) : std::nullopt);
        QCOMPARE(described(read), result);
        // The lines compared above leave the state out, so it is checked on its own: whatever was
        // read is marked Done.
        if (read)
            QCOMPARE(read->state, RecordingResults::State(RecordingResults::Done{}));
    }

    void theDigestIsTheOverviewThenTheStepsThenTheGaps_data()
    {
        QTest::addColumn<QString>("overview");
        QTest::addColumn<bool>("withItems");
        QTest::addColumn<QString>("digest");
        QTest::newRow("overview alone") << "We met." << false << "We met.";
        // The steps start on a new line after the overview, so an empty overview leaves an empty
        // first line. The brackets hold what is known: owner and due, the due date alone, or no
        // brackets when both are absent.
        QTest::newRow("empty overview starts with an empty line")
            << "" << true
            << "\n- Next step: Send the quote (Dana, Friday)\n- Next step: Call back (Friday)\n- Next step: Book a room\n"
               "- Still open (Budget): No figure";
    }
    void theDigestIsTheOverviewThenTheStepsThenTheGaps()
    {
        QFETCH(QString, overview);
        QFETCH(bool, withItems);
        QFETCH(QString, digest);
        RecordingResults results;
        results.state = RecordingResults::Done{};
        results.overview = overview;
        if (withItems) {
            results.nextSteps = {{u"Send the quote"_qs, u"Dana"_qs, u"Friday"_qs},
                                 {u"Call back"_qs, std::nullopt, u"Friday"_qs},
                                 {u"Book a room"_qs, std::nullopt, std::nullopt}};
            results.gaps = {{u"Budget"_qs, u"No figure"_qs}};
        }
        QCOMPARE(RecordingSummary::digest(results), digest);
    }

    void theBudgetIsOllamasWindowAndAHalfElseEightyThousand_data()
    {
        QTest::addColumn<AIProviderKind>("provider");
        QTest::addColumn<qsizetype>("budget");
        // 16 shifted left by 30 is 17,179,869,184 bytes. The ull suffix makes the shift 64 bits
        // wide, as the value doesn't fit in an int.
        const quint64 sixteenGB = 16ull << 30;
        // The expected value is worked out from the window's cap, so the row holds when the cap
        // changes. The cap is multiplied by 3 before it is halved, so that integer division
        // doesn't drop a half too early.
        QTest::newRow("ollama") << AIProviderKind::ollama
                                << qsizetype(OllamaWindow::cap(u"llama3.1:8b"_qs, sixteenGB) * 3 / 2);
        // For the other providers the model and the memory don't count: the same two arguments are
        // passed in each row, and the budget stays at 80,000.
        QTest::newRow("an endpoint") << AIProviderKind::openAICompatible << qsizetype(80000);
        QTest::newRow("a command-line tool") << AIProviderKind::claudeCode << qsizetype(80000);
        QTest::newRow("on this computer") << AIProviderKind::builtIn << qsizetype(80000);
    }
    void theBudgetIsOllamasWindowAndAHalfElseEightyThousand()
    {
        QFETCH(AIProviderKind, provider);
        QFETCH(qsizetype, budget);
        QCOMPARE(RecordingSummary::budget(provider, u"llama3.1:8b"_qs, 16ull << 30), budget);
    }

    // The size counts characters as a reader sees them. A piece is cut at its size unless a line
    // break lies close enough before the cut, which means at most half the piece back and at most
    // the margin back. Line breaks at a cut belong to neither piece.
    void aPieceEndsAtTheLastLineBreakWithinItOnlyWithinTheMargin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QStringList>("pieces");
        // The lengths are built from the margin itself, so the two rows about it stay on either
        // side of the limit if the margin is changed.
        const qsizetype margin = RecordingSummary::margin;
        const QString line = QString(3 * margin, u'a');
        const QString near = QString(margin, u'b');
        const QString far = QString(margin + 1, u'b');
        QTest::newRow("no line break cuts inside the line") << "abcdefghij" << qsizetype(4)
                                                             << QStringList{"abcd", "efgh", "ij"};
        // The break stands right after the third character, just where the cut falls. It is
        // dropped, so the second piece starts with "def" and not with an empty line.
        QTest::newRow("a line break at the cut") << "abc\ndef" << qsizetype(3) << QStringList{"abc", "def"};
        // The first cut, after "ab", comes one character before the break, so "c" is left over.
        // The next piece would be "c" and the break, and it ends at the break as "c" alone.
        QTest::newRow("a line break just after the cut is not reached") << "abc\ndef" << qsizetype(2)
                                                                          << QStringList{"ab", "c", "de", "f"};
        // The cut would fall after four characters, and the break is two back, just half the
        // piece, so the piece ends there as "ab".
        QTest::newRow("a line break half the piece back") << "ab\ncdef" << qsizetype(4) << QStringList{"ab", "cdef"};
        // The break is three characters back from the cut, more than half of four, so it is
        // ignored and stays inside the first piece. Cutting there would give a piece of one
        // letter.
        QTest::newRow("a line break more than half the piece back")
            << "a\nbcdefg" << qsizetype(4) << QStringList{"a\nbc", "defg"};
        // Half of this piece is twice the margin, so here the margin is the tighter limit. The
        // break lies exactly the margin before the cut and is still used.
        QTest::newRow("a line break the margin back") << line + "\n" + near + "c" << 4 * margin
                                                      << QStringList{line, near + "c"};
        // With a size one larger, the break lies the margin and one character back, so the cut
        // falls at the full size. It takes all but one "b" of the second line, which leaves "bc".
        QTest::newRow("a line break more than the margin back")
            << line + "\n" + far + "c" << 4 * margin + 1 << QStringList{line + "\n" + near, "bc"};
        QTest::newRow("line breaks between pieces are dropped") << "ab\n\n\ncd" << qsizetype(2) << QStringList{"ab", "cd"};
        // Each emoji takes two code units in UTF-16. Counting code units, a size of three would
        // cut the second one in half.
        QTest::newRow("a character of two code units counts once")
            << u"😀😀😀😀"_qs << qsizetype(3) << QStringList{u"😀😀😀"_qs, u"😀"_qs};
        // The letter and its combining accent are two code points but one visible character, so
        // they are counted as one and stay together at a cut.
        QTest::newRow("a letter with its accent counts once")
            << u"e\u0301e\u0301e\u0301"_qs << qsizetype(2) << QStringList{u"e\u0301e\u0301"_qs, u"e\u0301"_qs};
        // One accent makes the text longer in code units than in characters. The first piece has
        // three characters in four code units, and the count has to stay right for the pieces
        // after it.
        QTest::newRow("an accent early, the last piece whole")
            << u"e\u0301abcdef"_qs << qsizetype(3) << QStringList{u"e\u0301ab"_qs, "cde", "f"};
        QTest::newRow("a line break after accents") << u"e\u0301e\u0301\ne\u0301e\u0301"_qs << qsizetype(3)
                                                  << QStringList{u"e\u0301e\u0301"_qs, u"e\u0301e\u0301"_qs};
        QTest::newRow("the rest shorter than a piece") << "ab" << qsizetype(4) << QStringList{"ab"};
        // An empty text gives an empty list, not a list with one empty piece.
        QTest::newRow("nothing") << "" << qsizetype(4) << QStringList{};
    }
    void aPieceEndsAtTheLastLineBreakWithinItOnlyWithinTheMargin()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, size);
        QFETCH(QStringList, pieces);
        QCOMPARE(RecordingSummary::pieces(text, size), pieces);
    }

    // A long meeting on a small window: spoken lines of every length, one longer than a piece, and a long
    // note. Every prompt stays within the budget, and the pieces hold the transcript once, in order.
    void everyRequestOfALongMeetingStaysWithinTheBudgetAndThePiecesHoldTheTranscriptOnce_data()
    {
        QTest::addColumn<qsizetype>("budget");
        QTest::addColumn<qsizetype>("noteLength");
        // The note takes 5,000 of the 6,144 characters, which leaves 1,144 for the tags, the
        // methodology and the text if it went in whole. This is the row where a budget that forgot
        // the note would overflow.
        QTest::newRow("the on-device window, a long note") << qsizetype(6144) << qsizetype(5000);
        QTest::newRow("the on-device window, no note") << qsizetype(6144) << qsizetype(0);
        // By the rule of one and a half times the window, 12,288 is the budget of a window of
        // 8,192.
        QTest::newRow("Ollama's smallest window, a long note") << qsizetype(12288) << qsizetype(9000);
    }
    void everyRequestOfALongMeetingStaysWithinTheBudgetAndThePiecesHoldTheTranscriptOnce()
    {
        QFETCH(qsizetype, budget);
        QFETCH(qsizetype, noteLength);
        QStringList lines;
        for (int i = 0; i < 60; ++i) {
            // Two lines fall in each minute, so for i = 7 the line starts with "[3:30] You: ". The
            // second number is padded to two digits, which gives "3:00" for i = 6.
            const QString said = u"[%1:%2] You: "_qs.arg(i / 2).arg(i % 2 * 30, 2, 10, QLatin1Char('0'));
            // The word is repeated between 20 and 319 times, in an order that jumps about: 20
            // times for i = 0, 90 times for i = 10. Numbered words make a missing or repeated
            // stretch show up in the comparison below.
            lines << said + QStringLiteral("word%1 ").arg(i).repeated(20 + (i * 37) % 300);
            // The phrase has ten characters, so this line has 12,000 besides its time. No break
            // can help inside it, which forces cuts in the middle of a line.
            if (i == 30)
                lines << said + QStringLiteral("on and on ").repeated(1200); // longer than any piece
        }
        const QString transcript = lines.join(u'\n');
        // The road is driven by turns: next() gives a request, answered() takes what was read from
        // its reply, and this goes on until next() has no more to give. No AI is involved, so the
        // test plays both parts.
        RecordingSummary::Road road({u"Pilot review"_qs, march4, QString(noteLength, u'n'), bant(), america,
                                     QTimeZone::utc()},
                                    transcript, budget);
        QStringList pieces;
        int finals = 0;
        while (const std::optional<RecordingSummary::Road::Request> request = road.next()) {
            // The whole prompt is measured here, with the note, the tags and the methodology, not
            // only the text it carries.
            QVERIFY2(request->prompt.size() <= budget, qPrintable(QString::number(request->prompt.size())));
            finals += request->final;
            // The search includes the closing ">" of the tag, so requests under the summaries tag
            // don't match and their text isn't taken for part of the transcript.
            const qsizetype open = request->prompt.indexOf(u"<transcript>\n");
            if (open >= 0) {
                const qsizetype from = open + qsizetype(std::char_traits<char16_t>::length(u"<transcript>\n"));
                pieces << request->prompt.mid(from, request->prompt.indexOf(u"\n</transcript>") - from);
            }
            // Each reply has an overview of 400 characters, so the digests of many pieces add up
            // and must be kept within the budget as well.
            road.answered(RecordingSummary::parse(u"{\"overview\":\"%1\"}"_qs.arg(QString(400, u'o')), std::nullopt));
        }
        // However many rounds the pieces and their digests take, just one request may be marked
        // final.
        QCOMPARE(finals, 1);
        // With a single piece the walk below would prove nothing about cuts, so the test insists
        // that the transcript was split.
        QVERIFY(pieces.size() > 1);
        // Only the line breaks between pieces are left out.
        qsizetype at = 0;
        // The walk compares each piece with the transcript at the place reached so far, then moves
        // past the piece and the breaks after it. A lost, repeated or swapped stretch makes the
        // next comparison fail.
        for (const QString &piece : std::as_const(pieces)) {
            QCOMPARE(transcript.mid(at, piece.size()), piece);
            at += piece.size();
            // At the end of the transcript mid() returns an empty string, which isn't a line
            // break, so the loop stops there.
            while (transcript.mid(at, 1) == u"\n")
                ++at;
        }
        // Reaching the exact end shows that the last piece wasn't cut short, which the comparisons
        // in the loop alone wouldn't notice.
        QCOMPARE(at, transcript.size());
    }
};

// Only text is worked on here, so the test runs with a core application and needs no display.
QTEST_GUILESS_MAIN(TestRecordingSummary)
#include "tst_recordingsummary.moc"
