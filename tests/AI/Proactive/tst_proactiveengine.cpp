// The pass road over a real library, the real AI service and scripted sessions that stream from a thread of
// their own: what is sent, what comes back into the page's advice and clean version, what lands beside the
// page, and when passes run, wait or give way.
#include "AI/Backends/AICatalog.h"
#include "AI/Backends/CatalogFixture.h"
#include "AI/Proactive/ProactiveRig.h"
#include "Advice/AdviceFiles.h"
#include "Index/DeepIndexer.h"
#include "Storage/LibraryStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kMonday = QStringLiteral("Met Ann Lee about the rollout\nAnn will send the pricing deck by Friday\n");
const QString kClean = QStringLiteral("{\"heading\":\"\",\"markdown\":\"Met Ann Lee about the rollout. Ann sends the pricing deck by Friday.\",\"source\":[\"Met Ann Lee about the rollout\"]}\n");
const QString kAdvice = QStringLiteral("{\"read\":\"A rollout meeting with Ann Lee.\"}\n"
                                       "{\"point\":{\"kind\":\"action\",\"text\":\"Send the pricing deck\",\"owner\":\"Ann\",\"due\":\"Friday\",\"quote\":\"send the pricing deck\"}}\n");

struct Rig : ProactiveRig {
    Rig() : ProactiveRig({.page = kMonday, .clean = kClean, .advice = kAdvice}) {}

    QString pageFile() const { return m.lib.p1; }
    QString assets(const QString &name) const { return AdviceFiles::attachmentFolder(pageFile()) + u'/' + name; }
    void writeBody(const QString &body)
    {
        PageDocument doc = m.model.library().store().readPage(pageFile());
        doc.body = body;
        m.model.library().store().writePage(doc, pageFile());
    }
    void later(int seconds) { m.clock.advance(std::chrono::seconds(seconds)); }
};

} // namespace

class TestProactiveEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aPassStreamsBothAnswersIntoThePageAndSavesThemBesideIt()
    {
        Rig r;
        QList<EngineState> states;
        connect(r.engine, &ProactiveEngine::stateChanged, this, [&] { states.append(r.engine->state()); });
        QVERIFY(r.pass());
        QCOMPARE(states.first().kind, EngineState::Kind::working);
        QCOMPARE(r.engine->state().kind, EngineState::Kind::updated);

        const PageAdvice advice = r.engine->advice(QStringLiteral("p1")).value();
        QCOMPARE(advice.read, std::optional<QString>(QStringLiteral("A rollout meeting with Ann Lee.")));
        QCOMPARE(advice.actionItems.size(), 1);
        const PolishedLayer layer = r.engine->polished(QStringLiteral("p1")).value();
        QCOMPARE(layer.sections.size(), 1);
        QCOMPARE(layer.basisHash, DeepIndexer::hash(kMonday));
        QCOMPARE(AdviceFiles::loadAdvice(r.pageFile())->actionItems, advice.actionItems);
        QCOMPARE(AdviceFiles::loadPolished(r.pageFile())->sections.first().markdown, layer.sections.first().markdown);
        QVERIFY(QFile::exists(r.assets(QStringLiteral(".polished.md"))));
        // The watcher's echo of the side files is the engine's own write, not an outside change to read again.
        QSignalSpy outside(&r.m.model.library(), &LibrarySession::externalPathsChanged);
        r.m.model.library().filesChanged({r.assets(QStringLiteral(".advice.json")), r.assets(QStringLiteral(".polished.json")),
                                          r.assets(QStringLiteral(".polished.md"))});
        r.later(1);
        QVERIFY(r.m.model.library().isOwnWrite(r.assets(QStringLiteral(".advice.json"))));
        QVERIFY(outside.isEmpty());

        const QStringList advicePrompts = r.sessions.promptsTo(QStringLiteral("advice"));
        QCOMPARE(advicePrompts.size(), 1);
        QVERIFY(advicePrompts.first().contains(QStringLiteral("<page>\n") + kMonday));
    }

    void aLaterPassSendsOnlyTheChangesAndAFreshConversationTheWholePage()
    {
        Rig r;
        QVERIFY(r.pass());
        r.writeBody(kMonday + QStringLiteral("\n## Budget\nForty thousand approved for the pilot\n"));
        r.later(30);
        QVERIFY(r.pass(PassTrigger::typingPause));
        const QString second = r.sessions.promptsTo(QStringLiteral("advice")).last();
        QVERIFY(second.contains(QStringLiteral("<section heading=\"Budget\" status=\"new\">")));
        QVERIFY(!second.contains(QStringLiteral("<page>")));

        // A conversation that forgot the page gets all of it.
        for (const auto &session : r.sessions.named(QStringLiteral("advice")))
            session->recycle(QString());
        r.writeBody(kMonday + QStringLiteral("\n## Budget\nFifty thousand approved for the whole team\n"));
        r.later(30);
        QVERIFY(r.pass(PassTrigger::typingPause));
        QVERIFY(r.sessions.promptsTo(QStringLiteral("advice")).last().contains(QStringLiteral("<page>\n")));
    }

    void anUnusableAnswerIsAskedOnceMoreThenThePreviousResultsStay_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("prose") << QStringLiteral("Sure! Here are my thoughts on your note.");
        QTest::newRow("broken JSON") << QStringLiteral("{\"gap\": {\"text\": \"No date\", }");
        QTest::newRow("cut inside an object") << QStringLiteral("{\"point\":{\"kind\":\"gap\",\"text\":\"No da");
    }
    void anUnusableAnswerIsAskedOnceMoreThenThePreviousResultsStay()
    {
        QFETCH(QString, answer);
        Rig r;
        QVERIFY(r.pass());
        const PageAdvice before = r.engine->advice(QStringLiteral("p1")).value();
        const QByteArray file = LibraryFixture::read(r.assets(QStringLiteral(".advice.json")));
        r.advice = answer;
        r.writeBody(kMonday + QStringLiteral("Ann wants a second demo next week with the team\n"));
        QVERIFY(!r.pass());
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 3);
        QCOMPARE(r.engine->state().kind, EngineState::Kind::failed);
        QVERIFY2(r.engine->state().text.contains(QStringLiteral("even after asking again")), qPrintable(r.engine->state().text));
        QVERIFY(!r.engine->state().text.contains(u'\n'));
        QCOMPARE(r.engine->advice(QStringLiteral("p1")).value(), before);
        QCOMPARE(LibraryFixture::read(r.assets(QStringLiteral(".advice.json"))), file);
    }

    void aReplyCutAtItsLimitIsKeptStaleAndTheNoteCountsAsLong()
    {
        Rig r;
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            return spec.schema->name == u"advice" ? ScriptedReply::of(r.advice) : ScriptedReply::of(r.clean).cut();
        };
        QVERIFY(r.pass());
        QVERIFY(r.engine->longNotes().contains(QStringLiteral("p1")));
        QCOMPARE(r.engine->polished(QStringLiteral("p1"))->basisHash, QString());
        QCOMPARE(r.engine->polished(QStringLiteral("p1"))->sections.size(), 1);
    }

    void aFailedServerPutsThePreviousResultsBackWithTheServicesSentence()
    {
        Rig r;
        QVERIFY(r.pass());
        const PolishedLayer before = r.engine->polished(QStringLiteral("p1")).value();
        r.sessions.answer = [&](const SessionSpec &, const QString &) {
            return ScriptedReply::failing(ClaudeFailure::Stalled{});
        };
        r.writeBody(kMonday + QStringLiteral("Ann wants a second demo next week with the team\n"));
        QVERIFY(!r.pass());
        QVERIFY(r.engine->state().kind == EngineState::Kind::failed || r.engine->state().kind == EngineState::Kind::paused);
        QVERIFY(!r.engine->state().text.isEmpty());
        QCOMPARE(r.engine->polished(QStringLiteral("p1")).value(), before);
    }

    void aPageThatCannotBeSentGetsNothingSentOrWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("too large") << "large";
        QTest::newRow("gone") << "gone";
        QTest::newRow("private") << "private";
    }
    void aPageThatCannotBeSentGetsNothingSentOrWritten()
    {
        QFETCH(QString, how);
        Rig r;
        if (how == u"large") {
            QFile f(r.pageFile());
            QVERIFY(f.open(QIODevice::Append));
            f.write(QByteArray(LibraryStore::largestPage + 1, 'x'));
        } else if (how == u"gone") {
            QVERIFY(QFile::remove(r.pageFile()));
        } else {
            r.m.model.operations().setAIPrivateNotebook(QStringLiteral("nb"), true);
        }
        QVERIFY(!r.pass());
        QVERIFY(r.sessions.promptsTo(QStringLiteral("advice")).isEmpty());
        QVERIFY(!QFile::exists(r.assets(QStringLiteral(".advice.json"))));
        if (how == u"private")
            QCOMPARE(r.engine->state().kind, EngineState::Kind::idle);
    }

    void automaticPassesKeepTwentySecondsApartAndQueueOneRerun()
    {
        Rig r;
        QVERIFY(r.pass(PassTrigger::leftPage));
        r.writeBody(kMonday + QStringLiteral("Ann wants a second demo next week with the team\n"));
        r.later(5);
        QVERIFY(!r.pass(PassTrigger::typingPause));
        QVERIFY(!r.pass(PassTrigger::paragraphEnd));
        QCOMPARE(r.engine->reruns().value(QStringLiteral("p1")), PassTrigger::paragraphEnd);
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 1);
        r.m.clock.advance(std::chrono::milliseconds(14900));
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 1);
        r.m.clock.advance(std::chrono::milliseconds(200));
        QVERIFY(QTest::qWaitFor([&] { return r.sessions.promptsTo(QStringLiteral("advice")).size() == 2; }, 5000));
        QVERIFY(r.engine->reruns().isEmpty());
    }

    void anUnchangedPageIsSkippedUnlessTheUserAsks()
    {
        Rig r;
        QVERIFY(r.pass());
        r.writeBody(kMonday + QStringLiteral("ok\n"));
        r.later(30);
        QVERIFY(!r.pass(PassTrigger::typingPause));
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 1);
        QVERIFY(r.pass(PassTrigger::manual));
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 2);
    }

    void typingWaitsByProactivityAndTheTypingPauseSetting_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<double>("setting");
        QTest::addColumn<int>("waitMs");
        QTest::newRow("quiet, unset") << "quiet" << 0.0 << 5000;
        QTest::newRow("active, unset") << "active" << 0.0 << 2500;
        QTest::newRow("quiet, 4") << "quiet" << 4.0 << 4000;
        QTest::newRow("active, 4") << "active" << 4.0 << 2000;
        QTest::newRow("active, 0.5") << "active" << 0.5 << 1000;
        QTest::newRow("quiet, 0.5") << "quiet" << 0.5 << 500;
    }
    void typingWaitsByProactivityAndTheTypingPauseSetting()
    {
        QFETCH(QString, level);
        QFETCH(double, setting);
        QFETCH(int, waitMs);
        Rig r;
        r.m.lib.prefs->set(QStringLiteral("proactivity"), level);
        if (setting > 0)
            r.m.lib.prefs->set(QStringLiteral("typingPause"), setting);
        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        r.m.page.type(kMonday + QStringLiteral("Ann asked for the security review too\n"));
        Q_EMIT r.m.page.typing();
        r.m.clock.advance(std::chrono::milliseconds(200));
        Q_EMIT r.m.page.typing();
        QCOMPARE(r.engine->state(), EngineState::waiting(PassTrigger::typingPause));
        QCOMPARE(r.engine->statePage(), std::optional<QString>(QStringLiteral("p1")));
        r.m.clock.advance(std::chrono::milliseconds(waitMs - 1));
        QVERIFY(r.sessions.promptsTo(QStringLiteral("advice")).isEmpty());
        r.m.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(QTest::qWaitFor([&] { return r.engine->state().kind == EngineState::Kind::updated; }, 5000));
        // One pass for the burst, over what the editor held.
        const QStringList prompts = r.sessions.promptsTo(QStringLiteral("advice"));
        QCOMPARE(prompts.size(), 1);
        QVERIFY(prompts.first().contains(QStringLiteral("security review")));
    }

    void typingThatResumesDuringAPassCancelsItWithoutAFailure()
    {
        Rig r;
        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        QVERIFY(r.pass());
        const PageAdvice before = r.engine->advice(QStringLiteral("p1")).value();
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.schema->name == u"advice" ? r.advice : r.clean).holding();
        };
        r.later(30);
        r.m.page.type(kMonday + QStringLiteral("Ann asked for the security review too\n"));
        Q_EMIT r.m.page.typing();
        r.later(5);
        QVERIFY(QTest::qWaitFor([&] { return r.engine->state().kind == EngineState::Kind::working; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return r.sessions.named(QStringLiteral("advice")).first()->heldCount() == 1; }, 5000));
        Q_EMIT r.m.page.typing();
        QVERIFY(QTest::qWaitFor([&] { return !r.engine->isInFlight(QStringLiteral("p1")); }, 5000));
        QCOMPARE(r.engine->state(), EngineState::waiting(PassTrigger::typingPause));
        QCOMPARE(r.engine->advice(QStringLiteral("p1")).value(), before);
        QVERIFY(r.sessions.named(QStringLiteral("advice")).first()->shutdowns > 0);
    }

    void aPausedAIRunsTheQueuedPassJustAfterThePauseEnds_data()
    {
        QTest::addColumn<int>("pausedMs");
        QTest::addColumn<int>("firesMs");
        QTest::newRow("a short pause waits a second") << 300 << 1000;
        QTest::newRow("a long pause and a tenth") << 10000 << 10100;
    }
    void aPausedAIRunsTheQueuedPassJustAfterThePauseEnds()
    {
        QFETCH(int, pausedMs);
        QFETCH(int, firesMs);
        Rig r;
        r.claude->record(ClaudeFailure::UsageLimit{r.m.clock.now().addMSecs(pausedMs)}, true);
        QVERIFY(!r.pass(PassTrigger::typingPause));
        QCOMPARE(r.engine->state().kind, EngineState::Kind::paused);
        QCOMPARE(r.engine->statePage(), std::nullopt);
        QCOMPARE(r.engine->reruns().value(QStringLiteral("p1")), PassTrigger::typingPause);
        r.m.clock.advance(std::chrono::milliseconds(firesMs - 1));
        QVERIFY(r.sessions.promptsTo(QStringLiteral("advice")).isEmpty());
        r.m.clock.advance(std::chrono::milliseconds(1));
        QVERIFY(QTest::qWaitFor([&] { return r.engine->state().kind == EngineState::Kind::updated; }, 5000));
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 1);
    }

    void aParagraphEndRunsItsOwnPassAndStopsThePendingTypingTimer()
    {
        Rig r;
        r.m.model.editor().openPageByID(QStringLiteral("p1"));
        r.m.page.type(kMonday + QStringLiteral("Ann asked for the security review too\n"));
        Q_EMIT r.m.page.paragraphEnded();
        r.m.clock.advance(std::chrono::milliseconds(200));
        Q_EMIT r.m.page.typing();
        r.m.clock.advance(std::chrono::milliseconds(1300));
        QVERIFY(QTest::qWaitFor([&] { return r.engine->state().kind == EngineState::Kind::updated; }, 5000));
        r.m.clock.advance(std::chrono::seconds(10));
        QCoreApplication::processEvents();
        QCOMPARE(r.sessions.promptsTo(QStringLiteral("advice")).size(), 1);
        QCOMPARE(r.m.clock.pendingCount(), 0);
    }

    void whetherTheAIAnswersInStepsFollowsTheCatalogsRating_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<bool>("stepwise");
        QTest::newRow("ollama rated good") << "ollama" << "good" << true;
        QTest::newRow("ollama rated best") << "ollama" << "best" << false;
        QTest::newRow("ollama unrated") << "ollama" << "" << false;
        QTest::newRow("a preset rated basic") << "key:openrouter" << "basic" << true;
        QTest::newRow("the command-line tool") << "claudeCode" << "good" << false;
        QTest::newRow("on this device") << "builtIn" << "" << true;
    }
    void whetherTheAIAnswersInStepsFollowsTheCatalogsRating()
    {
        QFETCH(QString, connection);
        QFETCH(QString, quality);
        QFETCH(bool, stepwise);
        const ConnectHelp::Catalog before = AICatalog::current();
        ConnectHelp::Catalog catalog = fixtureCatalog();
        for (ConnectHelp::Provider &provider : catalog.providers) {
            if (provider.id == u"ollama" || provider.id == u"openrouter")
                provider.quality = quality.isEmpty() ? std::nullopt : std::optional<QString>(quality);
        }
        AICatalog::setCurrent(catalog);
        const AIConnection c = connection == u"ollama"       ? AIConnection::ollama()
                               : connection == u"claudeCode" ? AIConnection::claudeCode()
                               : connection == u"builtIn"    ? AIConnection::builtIn()
                                                             : AIConnection::key(QStringLiteral("openrouter"));
        const bool found = ProactiveEngine::stepwise(c);
        AICatalog::setCurrent(before);
        QCOMPARE(found, stepwise);
    }

    void cleanSectionsKeepTheirIdsOnceAndChangesReplaceInPlace()
    {
        Rig r;
        r.clean = QStringLiteral("{\"heading\":\"Plan\",\"markdown\":\"Roll out to the sales team first.\",\"source\":[\"Met Ann Lee about the rollout\"]}\n"
                                 "{\"heading\":\"Pricing\",\"markdown\":\"Ann sends the pricing deck by Friday.\",\"source\":[]}\n");
        QVERIFY(r.pass());
        const PolishedLayer first = r.engine->polished(QStringLiteral("p1")).value();
        QCOMPARE(first.sections.size(), 2);

        // Two sections under one heading: only one of them may stand for the earlier one.
        r.clean = QStringLiteral("{\"heading\":\" plan \",\"markdown\":\"Roll out to the sales team first.\",\"source\":[\"Met Ann Lee about the rollout\"]}\n"
                                 "{\"heading\":\"Plan\",\"markdown\":\"Then the rollout to support.\",\"source\":[]}\n"
                                 "{\"heading\":\"Pricing\",\"markdown\":\"Ann sends the pricing deck by Friday.\",\"source\":[]}\n");
        r.writeBody(kMonday + QStringLiteral("Then support gets the rollout as well\n"));
        QVERIFY(r.pass());
        const PolishedLayer second = r.engine->polished(QStringLiteral("p1")).value();
        QCOMPARE(second.sections.size(), 3);
        QCOMPARE(second.sections[0].id, first.sections[0].id);
        QVERIFY(second.sections[1].id != first.sections[0].id);
        QCOMPARE(second.sections[2].id, first.sections[1].id);

        // Only the changes: a section replaces its namesake in place, a removal and an order apply.
        r.clean = QStringLiteral("{\"heading\":\"pricing\",\"markdown\":\"Ann sends the pricing deck on Friday.\",\"source\":[]}\n"
                                 "{\"remove\":[\"Plan\"]}\n{\"order\":[\"Pricing\"]}\n");
        r.writeBody(kMonday + QStringLiteral("Then support gets the rollout as well\nPricing deck goes out on Friday morning\n"));
        r.later(30);
        QVERIFY(r.pass(PassTrigger::typingPause));
        QVERIFY(!r.sessions.promptsTo(QStringLiteral("clean_up")).last().contains(QStringLiteral("<page>")));
        const PolishedLayer third = r.engine->polished(QStringLiteral("p1")).value();
        QCOMPARE(third.sections.size(), 1);
        QCOMPARE(third.sections[0].markdown, QStringLiteral("Ann sends the pricing deck on Friday."));
        QCOMPARE(third.sections[0].id, first.sections[1].id);
    }

    void aSteppedPassAsksTheSubjectFirstAndNeverFailsForIt_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("read");
        QTest::newRow("prose around a fenced object") << "Sure:\n```json\n{\"read\":\"About the rollout.\",\"mode\":\"Sales\"}\n```"
                                                      << "About the rollout.";
        QTest::newRow("a read of spaces") << "{\"read\":\"   \",\"mode\":\"build\"}" << "";
        QTest::newRow("a mode alone comes first") << "{\"mode\":\"research\"}\n{\"read\":\"Later read.\"}" << "";
        QTest::newRow("a failed question") << "" << "";
    }
    void aSteppedPassAsksTheSubjectFirstAndNeverFailsForIt()
    {
        QFETCH(QString, answer);
        QFETCH(QString, read);
        Rig r;
        ConnectHelp::Catalog catalog = fixtureCatalog();
        ConnectHelp::Provider custom = catalog.provider(QStringLiteral("openrouter")).value();
        custom.id = QStringLiteral("custom");
        catalog.providers.append(custom);
        const ConnectHelp::Catalog before = AICatalog::current();
        AICatalog::setCurrent(catalog);
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            if (spec.schema->name == u"subject")
                return answer.isEmpty() ? ScriptedReply::failing(ClaudeFailure::Stalled{}) : ScriptedReply::of(answer);
            return ScriptedReply::of(spec.schema->name == u"advice" ? r.advice : r.clean);
        };
        const bool passed = r.pass();
        AICatalog::setCurrent(before);
        QVERIFY(passed);
        const QStringList asked = r.sessions.promptsTo(QStringLiteral("subject"));
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().startsWith(QStringLiteral("<note title=\"Monday\">\n") + kMonday));
        const QString advice = r.sessions.promptsTo(QStringLiteral("advice")).first();
        if (read.isEmpty())
            QVERIFY(!advice.contains(QStringLiteral("<read ")));
        else
            QVERIFY(advice.contains(QStringLiteral("\">") + read + QStringLiteral("</read>\n")));
    }

    void anOutsideEditDuringAPassLeavesTheCleanVersionStale()
    {
        Rig r;
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.schema->name == u"advice" ? r.advice : r.clean).holding();
        };
        QFuture<bool> running = r.engine->pass(QStringLiteral("p1"), PassTrigger::manual);
        QVERIFY(QTest::qWaitFor([&] { return r.sessions.made.size() == 2 && r.sessions.made[0]->heldCount() + r.sessions.made[1]->heldCount() == 2; }, 5000));
        const QString edited = kMonday + QStringLiteral("Another program added this line\n");
        r.writeBody(edited);
        for (const auto &s : r.sessions.made)
            s->release();
        QVERIFY(Rig::wait(running));
        const QString basis = r.engine->polished(QStringLiteral("p1"))->basisHash;
        QCOMPARE(basis, DeepIndexer::hash(kMonday));
        QVERIFY(basis != DeepIndexer::hash(edited));
    }

    void consentArrivingRunsOneManualPassPerWaitingPage()
    {
        Rig r;
        const QString key = AIConsent::key(r.claude->currentParty()).value();
        r.m.lib.prefs->set(key, false);
        QVERIFY(!r.pass(PassTrigger::leftPage));
        QCOMPARE(r.engine->state().kind, EngineState::Kind::paused);
        QVERIFY(r.engine->state().text.startsWith(QStringLiteral("Velt sends nothing to ")));
        QVERIFY(r.engine->awaitingConsent().contains(QStringLiteral("p1")));
        r.m.lib.prefs->set(key, true);
        r.engine->allowed(r.claude->currentParty());
        QVERIFY(r.engine->awaitingConsent().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return r.engine->state().kind == EngineState::Kind::updated; }, 5000));
        QVERIFY(r.sessions.promptsTo(QStringLiteral("advice")).first().contains(QStringLiteral("<page>")));
    }

    void aPageRenamedDuringItsPassGetsItsSideFilesBesideItsNewFile()
    {
        Rig r;
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.schema->name == u"advice" ? r.advice : r.clean).holding();
        };
        QFuture<bool> running = r.engine->pass(QStringLiteral("p1"), PassTrigger::manual);
        QVERIFY(QTest::qWaitFor([&] { return r.sessions.made.size() == 2 && r.sessions.made[0]->heldCount() + r.sessions.made[1]->heldCount() == 2; }, 5000));
        Rig::wait(r.m.model.operations().renamePage(QStringLiteral("p1"), QStringLiteral("Monday rollout")));
        const QString moved = r.m.model.library().snapshot().pagesByID.value(QStringLiteral("p1")).url;
        QVERIFY(moved != r.pageFile());
        for (const auto &s : r.sessions.made)
            s->release();
        QVERIFY(Rig::wait(running));
        QVERIFY(QFile::exists(AdviceFiles::adviceFile(moved)));
        QVERIFY(QFile::exists(AdviceFiles::polishedFile(moved)));
        QVERIFY(!QFile::exists(AdviceFiles::attachmentFolder(r.pageFile())));
    }

    // An accept or a tick saves the side files through the same keeper the engine uses: the engine shows it
    // at once, and a pass answering meanwhile merges over it instead of writing the older copy back.
    void changesMadeElsewhereShowAndSurviveAPassAnsweringMeanwhile()
    {
        Rig r;
        QVERIFY(r.pass());
        PageAdvice ticked = r.engine->advice(QStringLiteral("p1")).value();
        ticked.actionItems[0].done = true;
        r.files->saveAdvice(QStringLiteral("p1"), ticked);
        QVERIFY(r.engine->advice(QStringLiteral("p1"))->actionItems[0].done);
        ticked.actionItems[0].done = false;
        r.files->saveAdvice(QStringLiteral("p1"), ticked);

        r.writeBody(kMonday + QStringLiteral("Budget approved\n"));
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            return ScriptedReply::of(spec.schema->name == u"advice" ? r.advice : r.clean).holding();
        };
        const auto held = [&] {
            int count = 0;
            for (const auto &s : r.sessions.made)
                count += s->heldCount();
            return count;
        };
        QFuture<bool> running = r.engine->pass(QStringLiteral("p1"), PassTrigger::manual);
        QVERIFY(QTest::qWaitFor([&] { return held() == 2; }, 5000));
        PolishedLayer accepted = r.files->loadPolished(QStringLiteral("p1")).value();
        accepted.sections[0].accepted = true;
        r.files->savePolished(QStringLiteral("p1"), accepted);
        ticked.actionItems[0].done = true;
        r.files->saveAdvice(QStringLiteral("p1"), ticked);
        for (const auto &s : r.sessions.made)
            s->release();
        QVERIFY(Rig::wait(running));

        QVERIFY(r.engine->polished(QStringLiteral("p1"))->sections[0].accepted);
        QVERIFY(AdviceFiles::loadPolished(r.pageFile())->sections[0].accepted);
        QVERIFY(r.engine->advice(QStringLiteral("p1"))->actionItems[0].done);
        QVERIFY(AdviceFiles::loadAdvice(r.pageFile())->actionItems[0].done);
    }

    // A structured answer names the note type among its last members: until it does, the page keeps the type
    // it had, so the note-type menu and the checklist's title do not flick to "General" on every pass.
    void whileAnAnswerStreamsThePageKeepsItsNoteType()
    {
        Rig r;
        r.advice = kAdvice + QStringLiteral("{\"mode\":\"meeting\"}\n");
        QVERIFY(r.pass());
        QCOMPARE(r.engine->advice(QStringLiteral("p1"))->mode, NoteMode::meeting);

        r.advice = QStringLiteral("{\"read\":\"A rollout meeting with Ann Lee.\",\"points\":[{\"kind\":\"action\","
                                  "\"source\":\"note\",\"text\":\"Send the pricing deck\",\"quote\":\"send the pricing "
                                  "deck\"},{\"kind\":\"gap\",\"source\":\"note\",\"text\":\"No budget yet\",\"quote\":\"Met "
                                  "Ann Lee\"}],\"mode\":\"meeting\"}");
        QList<NoteMode> shown;
        connect(r.engine, &ProactiveEngine::adviceChanged, this, [&](const QString &pageID) {
            if (const std::optional<PageAdvice> advice = r.engine->advice(pageID))
                shown.append(advice->mode);
        });
        r.sessions.answer = [&](const SessionSpec &spec, const QString &) {
            ScriptedReply reply = ScriptedReply::of(spec.schema && spec.schema->name == u"advice" ? r.advice : r.clean, 40);
            // Far enough apart that a busy machine still shows the page between pieces.
            reply.gapMs = 15;
            return reply;
        };
        r.writeBody(kMonday + QStringLiteral("Budget still open\n"));
        r.later(30);
        QVERIFY(r.pass());
        // At least one showing came before the answer's end.
        QVERIFY(shown.size() >= 2);
        QVERIFY2(!shown.contains(NoteMode::general), qPrintable(QString::number(shown.indexOf(NoteMode::general))));
        QCOMPARE(r.engine->advice(QStringLiteral("p1"))->mode, NoteMode::meeting);
    }
};

QTEST_GUILESS_MAIN(TestProactiveEngine)
#include "tst_proactiveengine.moc"
