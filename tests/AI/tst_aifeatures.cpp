// The AI composition root builds over a model; the commands of features not landed yet stay planned, the
// landed ones run for real.
#include "AI/AIFeatures.h"
#include "AI/FollowThrough/RecordedCallQuestions.h"
#include "AI/Proactive/CleanVersionFeature.h"
#include "AI/Proactive/EngineState.h"
#include "AI/Proactive/ProactiveRig.h"
#include "AI/Proactive/SideFiles.h"
#include "AI/Recording/RecordingController.h"
#include "Advice/AdviceFiles.h"
#include "App/Core/Messages.h"
#include "App/Operations/PageActions.h"
#include "App/Organize/TodoList.h"
#include "Index/SQLiteDB.h"
#include "Index/SearchIndex.h"
#include "Support/ModelFixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The quote and the source in the two replies below repeat words of this page's second line, so a
// change here has to be made there too.
const QString kVenue = QStringLiteral("Call with Bo about the venue\nBo will book the hall for June\n");
// One JSON object per line, each ended by a newline: first the reading, then a point. Its owner,
// text and due date later form the to-do row "Bo — Book the hall (June)".
const QString kVenueAdvice =
    QStringLiteral("{\"read\":\"Planning the venue with Bo.\"}\n"
                   "{\"point\":{\"kind\":\"action\",\"text\":\"Book the hall\",\"owner\":\"Bo\",\"due\":\"June\",\"quote\":\"book the hall\"}}\n");
const QString kVenueClean =
    QStringLiteral("{\"heading\":\"\",\"markdown\":\"Bo books the hall for June.\",\"source\":[\"Bo will book the hall for June\"]}\n");

// The AI's rows of the page as the index holds them now, not as a list read earlier: (text, done) in order.
QList<std::pair<QString, bool>> claudeRows(SearchIndexSession &index, const QString &pageID)
{
    return index.index()->read([&](SQLiteDB &db) {
        QList<std::pair<QString, bool>> out;
        // The filter leaves out to-dos from other sources, and the sort by idx makes the list
        // comparable with a fixed expectation.
        db.query(QStringLiteral("SELECT text, done FROM todos WHERE page_id = ? AND source = 'claude' ORDER BY idx"),
                 {pageID}, false, [&](const SQLiteDB::Row &r) { out.append({r.text(0), r.integer(1) != 0}); });
        return out;
    });
}

} // namespace

class TestAIFeatures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRootBuildsOverAModelWhoseAICommandsAreReal()
    {
        // The fixture is declared before AIFeatures, which refers to the fixture's model and does
        // not copy it, as the address comparison shows. Locals are destroyed in reverse order, so
        // the model outlives its user; the other tests here keep the same order.
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        QCOMPARE(&ai.model(), &m.model);
        // The recorder ticks the call questions that are kept beside each page, once a second.
        QVERIFY(qobject_cast<RecordedCallQuestions *>(&ai.callQuestions()));
        QCOMPARE(ai.callQuestions().tickEvery(), std::chrono::milliseconds(1000));
        QVERIFY(!m.model.commands().find(QStringLiteral("ai.runPass"))->planned);
        QCOMPARE(m.model.commands().find(QStringLiteral("ai.runPass"))->shortcut, QStringLiteral("Ctrl+Alt+P"));
        const CommandRegistry::Command *followUp = m.model.commands().find(QStringLiteral("ai.followUp"));
        QVERIFY(!followUp->planned);
        QCOMPARE(followUp->title, QStringLiteral("Draft Follow-up Email"));
        QCOMPARE(followUp->paletteRank, 140);
    }

    void aSelectionResearchedWithoutAKindIsGuessedByResearchsRules()
    {
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        // No kind is passed, so it has to be guessed from the text: "Jane Doe" is taken for a
        // person, which also selects the wording of the request.
        QFuture<std::optional<PageActions::ResearchRequest>> request =
            m.model.pageActions().researchSelection(std::nullopt, QStringLiteral("Jane Doe"));
        QTRY_VERIFY(request.isFinished());
        QCOMPARE(request.result()->kind, ResearchKind::person);
        QCOMPARE(request.result()->request, QStringLiteral("Research this person: Jane Doe"));
    }

    void theRecorderItBuildsWritesARecoveredTranscriptIntoThePageAndThenLetsTheFolderGo()
    {
        QTemporaryDir support;
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
        // Must be set before the fixture and AIFeatures are built, so that the recorder's store
        // lands in the temporary directory. The check on root() below confirms it before anything
        // is written, which keeps the user's own recordings out of the test.
        qputenv("XDG_DATA_HOME", support.path().toUtf8());
        // Runs on every way out, including the early return of a failed check. Being declared
        // before the fixture, it restores the variable only after the recorder is gone.
        const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        RecordingController &recorder = ai.recorder();
        QVERIFY(recorder.store().root().startsWith(support.path()));
        // A second store over the same root plants the recording from outside the recorder, as if
        // an earlier run had left it behind.
        const RecordingStore store(recorder.store().root());
        RecordingManifest left = store.create(QStringLiteral("p1"), m.clock.now().addSecs(-600));
        // The chunk already carries its transcript and spoken line, so recovery has text to write
        // without transcribing any audio.
        left.chunks.append(RecordedChunk{0, 0, 60, QStringLiteral("mic-0.m4a"), {}, QStringLiteral("mixed-0.m4a"),
                                         QStringLiteral("You: the venue is booked"),
                                         QVector<SpokenLine>{{4, 60, SpokenLine::Speaker::you, QStringLiteral("the venue is booked")}}});
        store.save(left);
        for (const char *name : {"mic-0.m4a", "mixed-0.m4a"}) {
            // The audio files are created empty, so the words found in the page afterwards can
            // only have come from the manifest.
            QFile file(QDir(store.folder(left.id)).filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The search for leftovers reports later through the event loop, so recover() may only be
        // called once recoverable() is true.
        recorder.checkForLeftovers();
        QTRY_VERIFY(recorder.recoverable());
        QFuture<void> recovered = recorder.recover();
        QTRY_VERIFY(recovered.isFinished());
        QVERIFY(bodyOf(m.lib.p1).contains(QStringLiteral("## Transcript")));
        QVERIFY(bodyOf(m.lib.p1).contains(QStringLiteral("the venue is booked")));
        QCOMPARE(recorder.audioChoices().size(), 1);
        // The choice records that the transcript was written to the page, and this is checked
        // before done() gives up the recording.
        QCOMPARE(recorder.audioChoices().first().written, std::optional<bool>(true));
        QFuture<void> done = recorder.done(recorder.audioChoices().first());
        QTRY_VERIFY(done.isFinished());
        // The folder is looked for only after the store has settled, not merely once the future
        // from done() has finished.
        recorder.settleStore();
        QVERIFY(!QFileInfo::exists(store.folder(left.id)));
    }

    void acceptingTheCleanVersionIsACommandAndAIToDosCanBeTicked()
    {
        ModelFixture<> m;
        AIFeatures ai(m.model, m.model.services());
        for (const char *id : {"ai.accept", "ai.undoAccept"}) {
            const CommandRegistry::Command *command = m.model.commands().find(QString::fromLatin1(id));
            QVERIFY2(!command->planned, id);
            QVERIFY2(!command->title.isEmpty(), id);
        }
        // The hash does not belong to the page's present text, so accepting must be refused with a
        // message instead of replacing newer words with an older version.
        PolishedLayer layer;
        layer.basisHash = u"made from another text"_qs;
        ai.cleanVersion().files().savePolished("p1", layer);
        m.model.editor().openPageByID("p1");
        QCoreApplication::processEvents();
        // run() returns true even though the acceptance is turned down: it tells that the command
        // ran, while the result arrives as a status message.
        QVERIFY(m.model.commands().run("ai.accept"));
        QTRY_COMPARE(m.model.messages().statusMessage().value_or(QString()),
                     u"The clean version is from an earlier version of this note. Run a pass (Ctrl+Alt+P), then accept."_qs);

        PageAdvice advice;
        advice.actionItems = {ActionItem{"Send the deck", {}, {}, false}};
        ai.cleanVersion().files().saveAdvice("p1", advice);
        // Only the page and the source are filled in. With the remaining fields at their defaults,
        // the tick lands on the page's first action item.
        TodoItem row;
        row.pageID = "p1";
        row.source = "claude";
        QVERIFY(m.model.todos().setTodo(row, true));
        // The advice is loaded again through the files object, so the tick must have reached the
        // saved advice and not only the to-do list.
        QVERIFY(ai.cleanVersion().files().loadAdvice("p1")->actionItems[0].done);
    }

    // The engine hands each finished advice to the rules with what its pass read; a page no pass read keeps
    // the advice as the AI gave it.
    void aFinishedAdviceIsCompletedByTheRulesAgainstWhatItsPassRead()
    {
        PassContext context;
        context.pageID = "p1";
        context.title = "Acme sync";
        // The advice passed in is empty, so the one action item expected below has to come from
        // this open checkbox.
        context.body = "# Acme sync\n- [ ] Send the pricing sheet to Acme\n";
        const PageAdvice finished = AIFeatures::finishedByRule(PageAdvice{}, context);
        QCOMPARE(finished.actionItems.size(), 1);
        QVERIFY(finished.actionItems[0].text.contains("pricing sheet"));
        // With an empty context there is no text to draw on, so the empty advice comes back
        // without items.
        QVERIFY(AIFeatures::finishedByRule(PageAdvice{}, PassContext{}).actionItems.isEmpty());
    }

    // The root's own wiring, from the pass command to the to-do list and back into the advice file; a rebuilt
    // index starts without to-dos and gets the AI's rows again from the advice beside each page.
    void aPassEndsInATickableToDoRowThatARebuiltIndexGetsBack()
    {
        ProactiveRig r({.page = kVenue, .clean = kVenueClean, .advice = kVenueAdvice, .application = true});
        TodoList &todos = r.m.model.todos();
        SearchIndexSession &index = r.m.model.searchIndex();
        // Finished items must stay visible, because the row is ticked later and shownRow() still
        // has to find it.
        todos.setShowDone(true);
        todos.setItemsShown(true);
        // Reads the list afresh on each call, so it can be polled while the pass runs, and returns
        // a copy that does not depend on the list staying unchanged.
        const auto shownRow = [&]() -> std::optional<TodoItem> {
            for (const TodoItem &item : todos.items())
                if (item.source == u"claude")
                    return item;
            return std::nullopt;
        };
        const QString line = u"Bo \u2014 Book the hall (June)"_qs;

        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        QCoreApplication::processEvents();
        QVERIFY(r.m.model.commands().run(QStringLiteral("ai.runPass")));
        // While the pass is writing the clean version, accepting it waits for the end.
        QVERIFY(r.engine->isInFlight(QStringLiteral("p1")));
        QVERIFY(r.m.model.commands().run(QStringLiteral("ai.accept")));
        QTRY_COMPARE(r.m.model.messages().statusMessage().value_or(QString()),
                     u"The clean version is still updating. Accept it when it's done."_qs);
        QTRY_VERIFY(shownRow().has_value());
        QCOMPARE(shownRow()->pageID, QStringLiteral("p1"));
        QCOMPARE(shownRow()->text, line);
        QVERIFY(!shownRow()->done);
        // Waits for the whole pass and not just for its row, so the spy created next does not
        // count a change that the pass itself caused.
        QTRY_COMPARE(r.engine->state().kind, EngineState::Kind::updated);

        QSignalSpy told(&todos, &TodoList::todosChanged);
        // One tick has to reach three places: the advice file at once, the index by the time the
        // single change signal has arrived, and then the displayed list. The checks below follow
        // that order.
        QVERIFY(todos.setTodo(*shownRow(), true));
        QVERIFY(AdviceFiles::loadAdvice(r.m.lib.p1)->actionItems[0].done);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(claudeRows(index, QStringLiteral("p1")), (QList<std::pair<QString, bool>>{{line, true}}));
        QTRY_VERIFY(shownRow() && shownRow()->done);

        // An optional separates "the signal has not come yet" from "the signal came and there were
        // no rows", which a plain 0 could not do.
        std::optional<qsizetype> rowsAfterRebuild;
        // The rows are counted inside the signal handler because the empty state is brief: the
        // AI's rows are put back soon after, and a later count could miss it.
        connect(&index, &SearchIndexSession::indexReconciled, this,
                [&] { rowsAfterRebuild = claudeRows(index, QStringLiteral("p1")).size(); });
        index.rebuildIndex();
        QTRY_VERIFY(rowsAfterRebuild.has_value());
        QCOMPARE(*rowsAfterRebuild, 0);
        // The row returns with done still true. The rebuilt index held no rows, so the tick can
        // only have survived in the advice file, where setTodo() put it.
        QTRY_COMPARE(claudeRows(index, QStringLiteral("p1")), (QList<std::pair<QString, bool>>{{line, true}}));
    }
};

QTEST_GUILESS_MAIN(TestAIFeatures)
#include "tst_aifeatures.moc"
