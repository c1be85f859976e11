// Which lines a recording's transcript tells: the live window against the chunks' own lines, the microphone's
// echoes of the call, and the transcript window's rows with the phrases still being heard.
#include "AI/Recording/TranscriptCache.h"
#include "SpokenLines.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>

using Lines = QVector<SpokenLine>;
using Rows = QVector<RecordingController::WindowLine>;

namespace {

// Echo removal as its rules read, every microphone line against every call line: what the windowed search
// must agree with.
Lines withoutEchoByTheRules(const Lines &lines)
{
    // A line without an end counts as a single moment, its start.
    auto endOf = [](const SpokenLine &line) { return line.end.value_or(line.at); };
    Lines kept;
    for (const SpokenLine &line : lines) {
        const QStringList words = RecordingController::words(line.text);
        // Call lines are never removed, and fewer than three words are too few to judge. The count
        // is of what words() returns, so "ok fine" has one word, not two.
        if (line.speaker == SpokenLine::Speaker::them || words.size() < 3) {
            kept.append(line);
            continue;
        }
        // Two sets with different reach: near takes the words of call lines by their start alone,
        // while overlap takes those of call lines that start close by or whose spans meet the
        // line. Near feeds the share of repeated words, overlap the distinctive shared words.
        QSet<QString> near, overlap;
        for (const SpokenLine &call : lines) {
            if (call.speaker != SpokenLine::Speaker::them)
                continue;
            const QStringList callWords = RecordingController::words(call.text);
            if (call.at >= line.at - 15 && call.at <= line.at + 8)
                near.unite(QSet<QString>(callWords.begin(), callWords.end()));
            // Each span is widened by 1 s before and 2 s after. A line from 30 to 40 meets a call
            // line at 37, as 29 <= 39 and 36 <= 42; without the end of 40 it does not, as 36 > 32
            // and the starts are 7 s apart.
            if (std::abs(call.at - line.at) <= 5 || (line.at - 1 <= endOf(call) + 2 && call.at - 1 <= endOf(line) + 2))
                overlap.unite(QSet<QString>(callWords.begin(), callWords.end()));
        }
        // This comes before the overlap is looked at, so a long call line that began more than 15
        // s earlier cannot remove a line by itself; some call line has to start nearby as well.
        if (near.isEmpty()) {
            kept.append(line);
            continue;
        }
        // Being a set, it counts a repeated word once, whereas the count of words found near,
        // below, counts every repeat.
        QSet<QString> shared;
        for (const QString &word : words)
            if (word.size() >= 4 && !RecordingController::commonWords().contains(word) && overlap.contains(word))
                shared.insert(word);
        const bool longShared = std::any_of(shared.begin(), shared.end(), [](const QString &word) { return word.size() >= 5; });
        const qsizetype found = std::count_if(words.begin(), words.end(), [&](const QString &word) { return near.contains(word); });
        // Any one of three rules removes the line: five or more words with a shared one of five or
        // more characters, at least 60 % of the words near, or three different shared words. The
        // share is compared in whole numbers, so exactly 60 % is hit without rounding: 3 of 5
        // words gives 15 >= 15.
        if ((words.size() >= 5 && longShared) || found * 5 >= words.size() * 3 || shared.size() >= 3)
            continue;
        kept.append(line);
    }
    return kept;
}

// Ten minutes of both sides in a small vocabulary, so that lines share words often; some call lines run long.
Lines talk(quint32 seed)
{
    // The list mixes long and short words, and "it" and "we" fall below the three characters that
    // words() asks for, so lines land on both sides of the limits.
    static const QStringList vocabulary{"budget", "ship", "quarterly", "plan", "really", "going", "the", "yeah", "okay",
                                        "numbers", "review", "code", "test", "about", "deadline", "hiring", "it", "we"};
    // The fixed seed makes the same lines on every run, so a failing row can be repeated.
    QRandomGenerator random(seed);
    Lines lines;
    for (int i = 0; i < 300; ++i) {
        // Starts are random and the lines are not sorted afterwards, so the windowed search must
        // cope with lines out of time order and still return them in the order given.
        const double at = random.bounded(600.0);
        QStringList said;
        for (int w = 0, n = 1 + random.bounded(8); w < n; ++w)
            said.append(vocabulary.at(random.bounded(vocabulary.size())));
        std::optional<double> end;
        // About two thirds of the lines get an end, and about one in ten of those may last up to
        // 90 s. Such spans reach far past the 15 s window, where a search by start times alone
        // would miss them.
        if (random.bounded(3) > 0)
            end = at + (random.bounded(10) == 0 ? random.bounded(90.0) : random.bounded(6.0));
        lines.append({at, end, random.bounded(2) ? SpokenLine::Speaker::them : SpokenLine::Speaker::you, said.join(u' ')});
    }
    return lines;
}

} // namespace

class TestEchoRemoval : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wordsAreLowerCasePiecesOfThreeCharactersOrMore_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // The hyphen splits "to-day" into "to" and "day", and "to" is dropped with "We" and "IT".
        // Repeats stay because the share of repeated words is taken over all of them.
        QTest::newRow("short pieces dropped, repeats kept") << "We ship, ship IT to-day!" << QStringList{"ship", "ship", "day"};
        // "ou" with its accent is three code units but two letters, and it is dropped, so the
        // length must not be taken from the size of the string.
        QTest::newRow("a combining accent belongs to its letter") << "Cafe\u0301 ou\u0301 E\u0301te\u0301" << QStringList{"cafe\u0301", "e\u0301te\u0301"};
        QTest::newRow("digits are word characters") << "Q3 2025 budget" << QStringList{"2025", "budget"};
    }
    void wordsAreLowerCasePiecesOfThreeCharactersOrMore()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(RecordingController::words(text), words);
    }

    void aMicrophoneLineGoesOnlyWhenItRepeatsTheCall_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QStringList>("kept");
        // These two sentences share only "quarterly". The first has six words once "we" is
        // dropped, and one found in six is far below 60 %, so rows using the pair depend on the
        // rule for a long shared word.
        const QString ship = QStringLiteral("we should ship the quarterly numbers soon");
        const QString quarterly = QStringLiteral("quarterly results came out");

        QTest::newRow("fewer than three words stay") << Lines{them(10, "fine fine fine"), you(10, "ok fine")}
                                                     << QStringList{"fine fine fine", "ok fine"};
        // For a line at 20 the near range runs from 5 to 28, so calls at 4.9 and 28.5 both fall
        // just outside and even identical words do not count.
        QTest::newRow("without a call line from 15 s before to 8 s after, it stays")
            << Lines{them(4.9, "budget review tomorrow"), you(20, "budget review tomorrow"), them(28.5, "budget review tomorrow")}
            << QStringList{"budget review tomorrow", "budget review tomorrow", "budget review tomorrow"};
        // At 15 s apart the spans do not meet, so nothing is shared; the line goes because all
        // three of its words are near.
        QTest::newRow("a call line 15 s before is near") << Lines{them(5, "budget review tomorrow"), you(20, "budget review tomorrow")}
                                                         << QStringList{"budget review tomorrow"};
        QTest::newRow("a call line 8 s after is near") << Lines{you(20, "budget review tomorrow"), them(28, "budget review tomorrow")}
                                                       << QStringList{"budget review tomorrow"};

        // The starts are exactly 5 s apart, which still counts as overlapping.
        QTest::newRow("five words sharing a long distinctive word within 5 s go") << Lines{you(30, ship), them(35, quarterly)}
                                                                                  << QStringList{quarterly};
        // Dropping "should" and "the" leaves four words, one short of what the long word rule
        // needs, and one found in four is only 25 %.
        QTest::newRow("four words sharing it stay") << Lines{you(30, "ship quarterly numbers soon"), them(33, quarterly)}
                                                    << QStringList{"ship quarterly numbers soon", quarterly};
        QTest::newRow("a shared word of four characters is not enough")
            << Lines{you(30, "should ship the numbers soon please"), them(31, "ship it now")}
            << QStringList{"should ship the numbers soon please", "ship it now"};
        // The call line starts 7 s later, so it is near but does not overlap: its words count
        // towards the 60 % but cannot be shared ones.
        QTest::newRow("a near call line more than 5 s away whose span does not meet shares nothing")
            << Lines{you(30, ship), them(37, quarterly)} << QStringList{ship, quarterly};
        QTest::newRow("a call line whose widened span meets the line shares its words")
            << Lines{you(30, ship, 40), them(37, quarterly)} << QStringList{quarterly};
        // The long call line supplies the shared word by its span, but it starts 60 s earlier and
        // is not near. The unrelated line at 55 is needed so that near is not empty; without it
        // the microphone line would stay.
        QTest::newRow("a long call line begun long before still meets the line")
            << Lines{them(0, quarterly, 100), them(55, "nothing relevant here"), you(60, ship)}
            << QStringList{quarterly, "nothing relevant here"};

        // Four of the five words are near, and 20 >= 15. Common words are barred only from the
        // shared set, not from this count.
        QTest::newRow("60 % of the words near go, even when common")
            << Lines{you(10, "yeah okay that sounds right"), them(12, "yeah okay that right")} << QStringList{"yeah okay that right"};
        // The call line is 8 s later, near but not overlapping, so only the share decides: 3 of 5
        // gives 15 >= 15. In the next row 2 of 5 gives 10 and the line stays.
        QTest::newRow("exactly 60 % goes") << Lines{you(10, "alpha bravo charlie delta foxtrot"), them(18, "alpha bravo charlie")}
                                           << QStringList{"alpha bravo charlie"};
        QTest::newRow("40 % stays") << Lines{you(10, "alpha bravo charlie delta foxtrot"), them(18, "alpha bravo")}
                                    << QStringList{"alpha bravo charlie delta foxtrot", "alpha bravo"};

        // All the shared words have four characters, so the long word rule is out, and 3 of 6 near
        // gives 15 < 18. Only the count of three shared words removes the line.
        QTest::newRow("three shared distinctive words go") << Lines{you(30, "ship code test plan mail desk"), them(32, "ship code test")}
                                                           << QStringList{"ship code test"};
        QTest::newRow("two shared distinctive words stay")
            << Lines{you(30, "ship code test plan mail desk"), them(32, "ship code")}
            << QStringList{"ship code test plan mail desk", "ship code"};
        // Each of the three repeated words has five or more characters, so the line stays only
        // while all three are in commonWords(). Taking one out of that list breaks this row.
        QTest::newRow("common words alone never count as shared")
            << Lines{you(30, "really going think there about right"), them(31, "really going think")}
            << QStringList{"really going think there about right", "really going think"};

        // Both microphone lines are compared with the call line and not with each other, so
        // neither is kept as the first of a pair.
        QTest::newRow("identical microphone lines are judged alike")
            << Lines{you(3, ship), them(3, ship), you(3, ship)} << QStringList{ship};
        QTest::newRow("call lines always stay") << Lines{them(3, ship), them(3, ship)} << QStringList{ship, ship};
    }
    void aMicrophoneLineGoesOnlyWhenItRepeatsTheCall()
    {
        QFETCH(Lines, lines);
        QFETCH(QStringList, kept);
        QCOMPARE(textsOf(RecordingController::withoutEcho(lines)), kept);
    }

    void echoRemovalFindsTheSameLinesAsLookingAtEveryCallLine_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 42u})
            QTest::addRow("meeting %u", seed) << seed;
    }
    void echoRemovalFindsTheSameLinesAsLookingAtEveryCallLine()
    {
        QFETCH(quint32, seed);
        const Lines lines = talk(seed);
        const Lines expected = withoutEchoByTheRules(lines);
        // If no line were removed, the comparison below would also pass for a search that finds
        // nothing.
        QVERIFY(expected.size() < lines.size()); // the meeting does echo
        QCOMPARE(RecordingController::withoutEcho(lines), expected);
    }

    void liveLinesStandInForACoveredChunkOnlyInsideTheLiveWindow_data()
    {
        QTest::addColumn<RecordingManifest>("manifest");
        QTest::addColumn<QStringList>("told");
        // The chunk starts half a second before the live window and still counts as covered. Its
        // line at 59.6 lies before the window and stays, while those at 60 and 70 give way to the
        // live line.
        RecordingManifest open = manifestOf({chunk(0, 59.5, 60, Lines{you(59.6, "before"), you(60, "at the start"), you(70, "inside")})});
        open.liveFrom = 60;
        open.live = Lines{them(61, "live")};
        QTest::newRow("a covered chunk keeps its lines before the live window")
            << open << QStringList{"before", "live"};

        RecordingManifest closed = open;
        closed.liveThrough = 80;
        // The window runs from 60 up to but not including 80, so the moment 80 belongs to the
        // second chunk: its own line there is told and the live one is not.
        closed.chunks = {chunk(0, 60, 20, Lines{you(70, "inside"), you(79.5, "inside too")}),
                         chunk(1, 80, 20, Lines{you(80, "after the window")})};
        closed.live = Lines{them(61, "live"), them(80, "at the window's end")};
        QTest::newRow("a live line at the window's end is dropped, a chunk line there kept")
            << closed << QStringList{"live", "after the window"};

        RecordingManifest early = open;
        // Starting 1.5 s before the window, the chunk is not covered. The live line at 61, copied
        // from the first manifest, falls within the chunk's time and is dropped so that the minute
        // is not told twice.
        early.chunks = {chunk(0, 58.5, 60, Lines{you(60, "own line")})};
        QTest::newRow("a chunk starting over a second before the window tells its minute by its own lines")
            << early << QStringList{"own line"};

        RecordingManifest lateStart = manifestOf(
            {chunk(0, 0, 28.4, Lines{them(0.91, "good morning everyone"), you(6.32, "the schedule looks fine")})});
        // The live transcript joined 2.3 s into the chunk and caught only the end of the first
        // sentence. Its second line repeats the chunk's with a slightly different time, so
        // matching times could not tell the two apart.
        lateStart.liveFrom = 2.3;
        lateStart.live = Lines{them(2.36, "everyone"), you(7.23, "the schedule looks fine")};
        QTest::newRow("a first minute the live transcript joined late is told once, by its files")
            << lateStart << QStringList{"good morning everyone", "the schedule looks fine"};

        RecordingManifest fellBack = lateStart;
        // The start is now within a second of the chunk's, so it is the early end, 50 against the
        // chunk's 60, that leaves the chunk uncovered.
        fellBack.liveFrom = 0.2;
        fellBack.liveThrough = 50;
        fellBack.chunks = {chunk(0, 0, 60, Lines{them(10, "from the files"), them(55, "after the fallback")})};
        fellBack.live = Lines{them(10.5, "live")};
        QTest::newRow("a minute the live transcript left early is told once, by its files")
            << fellBack << QStringList{"from the files", "after the fallback"};

        // The copy keeps the late start at 2.3 and both live lines. Files without words must not
        // push those lines out, or the minute would be lost.
        RecordingManifest unheard = lateStart;
        unheard.chunks = {chunk(0, 0, 28.4, Lines{})};
        QTest::newRow("a minute whose files gave no words keeps its live lines")
            << unheard << QStringList{"everyone", "the schedule looks fine"};

        // The window is still open from 60, but an empty live list has nothing to stand in for the
        // chunk, so its lines at 60 and 70 stay.
        RecordingManifest quiet = open;
        quiet.live = Lines{};
        QTest::newRow("without live lines nothing is covered") << quiet << QStringList{"before", "at the start", "inside"};
    }
    void liveLinesStandInForACoveredChunkOnlyInsideTheLiveWindow()
    {
        QFETCH(RecordingManifest, manifest);
        QFETCH(QStringList, told);
        QCOMPARE(textsOf(RecordingController::spokenLines(manifest)), told);
    }

    void aMicrophonePhraseShowsWhileHeardUnlessItEchoesTheCall_data()
    {
        QTest::addColumn<SpokenLine>("phrase");
        QTest::addColumn<Lines>("calls");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a short phrase with no call line meeting it") << you(10, "ok yes") << Lines{them(20, "ok yes")} << true;
        // No word is shared, yet the phrase is held back: it is too short to judge, and a call
        // line meets it in time. The row before shows the same phrase when the call is 10 s away.
        QTest::newRow("a short phrase a call line meets") << you(10, "ok yes") << Lines{them(11, "something else entirely")} << false;
        QTest::newRow("a distinctive word of a meeting call line")
            << you(10, "about the quarterly") << Lines{them(9, "the quarterly report")} << false;
        QTest::newRow("its own words") << you(10, "budget looks fine") << Lines{them(10, "schedule slipped again")} << true;
        // Common words cannot be shared ones, but 2 of the 3 are near and 10 >= 9, so the share
        // alone hides the phrase.
        QTest::newRow("common words that echo the call") << you(10, "really going think")
                                                        << Lines{them(10, "really going")} << false;
        // For a phrase at 10 the near range ends at 18, so the call line at 20 is out of reach
        // even though it repeats "quarterly".
        QTest::newRow("a distinctive word of a call line that does not meet it")
            << you(10, "about the quarterly plan today") << Lines{them(20, "the quarterly report"), them(60, "the quarterly")}
            << true;
    }
    void aMicrophonePhraseShowsWhileHeardUnlessItEchoesTheCall()
    {
        QFETCH(SpokenLine, phrase);
        QFETCH(Lines, calls);
        QFETCH(bool, shown);
        QCOMPARE(RecordingController::showsWhileHeard(phrase, calls), shown);
    }

    // The flag in each expected row is true for a phrase still being heard and false for a
    // finished line.
    void theWindowShowsFinishedLinesThenPhrasesInProgressByTime_data()
    {
        QTest::addColumn<Lines>("spoken");
        QTest::addColumn<RecordingController::Partials>("partials");
        QTest::addColumn<Rows>("rows");
        const Lines spoken{you(2, "hello there"), them(10, "the quarterly report is late")};
        QTest::newRow("no phrases") << spoken << RecordingController::Partials{}
                                    << Rows{{spoken[0], false}, {spoken[1], false}};
        // At equal times the finished line comes first, so the order of the two must not be left
        // to chance.
        QTest::newRow("a call phrase at a finished line's time comes after it")
            << spoken << RecordingController::Partials{{SpokenLine::Speaker::them, them(10, "and")}}
            << Rows{{spoken[0], false}, {spoken[1], false}, {them(10, "and"), true}};
        QTest::newRow("phrases in time order among the lines")
            << spoken
            << RecordingController::Partials{{SpokenLine::Speaker::them, them(6, "hold on")},
                                             {SpokenLine::Speaker::you, you(4, "budget looks fine")}}
            << Rows{{spoken[0], false}, {you(4, "budget looks fine"), true}, {them(6, "hold on"), true}, {spoken[1], false}};
        // The call phrase is itself unfinished, so microphone phrases have to be checked against
        // phrases in progress as well as finished lines.
        QTest::newRow("a microphone phrase echoing the call phrase is left out")
            << spoken
            << RecordingController::Partials{{SpokenLine::Speaker::them, them(30, "send the invoice")},
                                             {SpokenLine::Speaker::you, you(30.5, "send the invoice")}}
            << Rows{{spoken[0], false}, {spoken[1], false}, {them(30, "send the invoice"), true}};
        // This phrase has only two words and starts 1 s after the call line, so it is hidden as a
        // short phrase that the call meets.
        QTest::newRow("a microphone phrase echoing a finished call line is left out")
            << spoken << RecordingController::Partials{{SpokenLine::Speaker::you, you(11, "quarterly report")}}
            << Rows{{spoken[0], false}, {spoken[1], false}};
    }
    void theWindowShowsFinishedLinesThenPhrasesInProgressByTime()
    {
        QFETCH(Lines, spoken);
        QFETCH(RecordingController::Partials, partials);
        QFETCH(Rows, rows);
        QCOMPARE(RecordingController::windowLines(spoken, partials), rows);
    }

    void theCacheComputesAgainOnlyForANewVersionRecordingOrPhrase()
    {
        TranscriptCache cache;
        RecordingManifest manifest = manifestOf({chunk(0, 0, 60, Lines{you(1, "first line")})});
        QCOMPARE(textsOf(cache.spokenLines(1, &manifest)), QStringList{"first line"});

        // The recorder raises the version with every change; until it does, the kept lines stand.
        manifest.chunks[0].lines->append(them(2, "second line"));
        // The manifest now holds two lines, but the version is still 1, so the kept answer is
        // returned. Code that changes a manifest without raising the version would keep showing
        // old lines.
        QCOMPARE(textsOf(cache.spokenLines(1, &manifest)), QStringList{"first line"});
        QCOMPARE(textsOf(cache.spokenLines(2, &manifest)), (QStringList{"first line", "second line"}));

        RecordingController::Partials partials{{SpokenLine::Speaker::them, them(3, "still talking")}};
        QCOMPARE(cache.windowLines(2, &manifest, partials).size(), 3);
        partials.clear();
        // The version and recording are unchanged; the cleared phrases alone must make the rows be
        // computed again, from 3 back to 2.
        QCOMPARE(cache.windowLines(2, &manifest, partials).size(), 2);

        RecordingManifest other = manifestOf({});
        // The version stays at 2, so only the different id tells the cache that this is another
        // recording. Without this line both manifests would have the id from manifestOf.
        other.id = QStringLiteral("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0");
        QVERIFY(cache.spokenLines(2, &other).isEmpty());
        // Having no manifest gives no rows, even though the cache was just filled under the same
        // version.
        QVERIFY(cache.windowLines(2, nullptr, partials).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEchoRemoval)
#include "tst_echoremoval.moc"
