// The guided steps, the connected screen and the help e-mail sheet, over a setup controller whose key
// endpoints are a stub on 127.0.0.1 and whose clipboard is in memory; drawn offscreen.

#include "AI/Backends/AICatalog.h"
#include "AI/Setup/AISetupState.h"
#include "AI/Setup/KeyRig.h"
#include "App/Core/ThemePalette.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/ConnectStages.h"
#include "UI/ConnectAI/ConnectedView.h"
#include "UI/ConnectAI/GuidedStepsView.h"
#include "UI/ConnectAI/HelpEmailPreview.h"
#include "UI/ConnectAI/ModelPicker.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/ConnectAI/StepDetail.h"
#include "UI/ConnectAI/StepIllustration.h"
#include "UI/LayoutAudit.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QPointer>
#include <QtTest>

namespace {

using Row = StepRail::RowState;

const QString kOpenAIKey = QStringLiteral("sk-proj-Abcdefghijklmnopqrstuvwxyz0123456789");

// The connected stage of a tested OpenAI key that was taken from the clipboard.
AISetupController &connectedWithCopiedKey(KeyRig &rig)
{
    rig.server.script("/v1/chat/completions", {GraphStub::Reply::json(QByteArray("{}"), 200)});
    AISetupController &setup = rig.choosing(SetupOptionID::openai);
    setup.go("paste");
    rig.board->copy(kOpenAIKey);
    setup.primary();
    rig.answered();
    return setup;
}

// Every visible label under `root` whose text is cut: wider than the room it was given, or shorter than its
// wrapped text needs.
QStringList cutLabels(QWidget *root)
{
    QStringList cut;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->wordWrap())
            continue;
        if (label->height() < label->heightForWidth(label->width()))
            cut << label->text().left(40);
    }
    return cut;
}

} // namespace

class TestGuidedSteps : public QObject {
    Q_OBJECT
    ThemePalette m_palette = ThemePalette::lightPalettes().first();

private Q_SLOTS:
    void cleanup()
    {
        AICatalog::setCurrent(ConnectHelp::bundled());
        AISetupState::pendingStart.reset();
    }

    void theCurrentStepShowsAsCurrentEvenWhenItIsDone_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("stepIndex");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<Row>("state");
        QTest::newRow("current and completed") << 2 << 2 << true << Row::current;
        QTest::newRow("done") << 1 << 2 << true << Row::done;
        QTest::newRow("ahead") << 3 << 2 << false << Row::ahead;
        QTest::newRow("index below the steps") << 0 << -1 << false << Row::ahead;
        QTest::newRow("index past the steps, done") << 4 << 99 << true << Row::done;
    }
    void theCurrentStepShowsAsCurrentEvenWhenItIsDone()
    {
        QFETCH(int, index);
        QFETCH(int, stepIndex);
        QFETCH(bool, completed);
        QFETCH(Row, state);
        const QSet<QString> done = completed ? QSet<QString>{"step"} : QSet<QString>{};
        QCOMPARE(railStateOf(index, stepIndex, "step", done), state);
    }

    void theRailFollowsTheStepsAndTakesNoFocus()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        GuidedStepsView view(setup, m_palette);
        view.resize(780, 460);
        view.show();
        const int steps = int(setup.provider()->steps.size());
        QCOMPARE(view.rail()->states().size(), steps);
        QCOMPARE(view.rail()->titles().first(), setup.provider()->steps.first().title);

        const QList<QLabel *> rows = view.rail()->findChildren<QLabel *>("railTitle");
        setup.go("copy"); // the steps before it are done
        setup.go("signin"); // back at the first, which stays among the completed
        QVERIFY(setup.completed().contains("signin"));
        QCOMPARE(view.rail()->states().first(), Row::current);
        QCOMPARE(view.rail()->states().at(1), Row::done);
        QCOMPARE(view.rail()->states().last(), Row::ahead);
        // The rows follow the steps in place, and only the current one's title is bold.
        QCOMPARE(view.rail()->findChildren<QLabel *>("railTitle"), rows);
        for (qsizetype i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i]->font().bold(), i == 0);
        for (QWidget *part : view.rail()->findChildren<QWidget *>())
            QCOMPARE(part->focusPolicy(), Qt::NoFocus);

        // Another option's steps are rows of their own.
        setup.choose(SetupOptionID::openai);
        QCOMPARE(view.rail()->titles().size(), setup.provider()->steps.size());
        QCOMPARE(view.rail()->titles().first(), setup.fill(setup.provider()->steps.first().title));
        QCOMPARE(view.rail()->states().first(), Row::current);

        // No option: an empty rail and nothing to scroll.
        setup.chooseDifferent();
        QVERIFY(view.rail()->states().isEmpty());
        QCOMPARE(view.detail(), nullptr);
    }

    void enteringAStepPutsTheKeyboardOnItsFieldOrItsMainButton()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        GuidedStepsView view(setup, m_palette);
        view.show();
        StepDetail *detail = view.detail();
        QCOMPARE(detail->focusWidget(), detail->primaryButton());
        // Return on any of the step's buttons runs the main one: the sign-in page opens and the next step shows.
        const qsizetype opened = rig.opened.size();
        QTest::keyClick(detail->findChild<QPushButton *>("helpWithThisStep"), Qt::Key_Return);
        QCOMPARE(rig.opened.size(), opened + 1);
        QCOMPARE(setup.stepIndex(), 1);
        detail = view.detail();
        QCOMPARE(detail->focusWidget(), detail->primaryButton());
        setup.go("paste");
        detail = view.detail();
        QCOMPARE(detail->focusWidget(), detail->keyField());
        QVERIFY(detail->keyField()->isVisibleTo(detail));
        QCOMPARE(detail->keyField()->echoMode(), QLineEdit::Password);
    }

    void aStepLeftAndEnteredAgainShowsItsOwnPaneAsItWasLeftUntilAnotherOptionIsChosen()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        GuidedStepsView view(setup, m_palette);
        view.show();
        const auto shownDetails = [&] {
            int shown = 0;
            for (StepDetail *detail : view.findChildren<StepDetail *>())
                shown += detail->isVisibleTo(&view);
            return shown;
        };
        setup.go("paste");
        QPointer<StepDetail> paste = view.detail();
        QTest::keyClicks(paste->keyField(), "half a key");
        setup.go(setup.provider()->steps[0].id);
        QVERIFY(view.detail() != paste);
        QCOMPARE(shownDetails(), 1);
        QCOMPARE(view.detail()->findChild<QLabel *>("stepTitle")->text(), setup.fill(setup.provider()->steps[0].title));

        setup.go("paste");
        QCOMPARE(view.detail(), paste.get());
        QCOMPARE(shownDetails(), 1);
        QCOMPARE(paste->keyField()->text(), "half a key");
        QCOMPARE(paste->focusWidget(), paste->keyField());

        setup.choose(SetupOptionID::openai);
        setup.go("paste");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!paste);
        QCOMPARE(shownDetails(), 1);
        QCOMPARE(view.detail()->keyField()->text(), QString());
    }

    void theTroublesOpenedShowTheCurrentStepsOwn()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        GuidedStepsView view(setup, m_palette);
        view.show();
        const auto shownProblems = [&] {
            QStringList texts;
            for (QLabel *label : view.detail()->troubles()->content()->findChildren<QLabel *>())
                if (label->isVisibleTo(view.detail()))
                    texts.append(label->text());
            return texts;
        };
        const auto problemsOf = [&](int index) {
            QStringList texts;
            const ConnectHelp::Provider provider = *setup.provider();
            for (const ConnectHelp::Trouble &trouble : provider.steps[index].trouble)
                texts.append(setup.fill(trouble.problem));
            return texts;
        };
        QVERIFY(!problemsOf(0).isEmpty() && !problemsOf(1).isEmpty() && problemsOf(0) != problemsOf(1));
        view.detail()->troubles()->setOpen(true);
        QVERIFY(shownProblems().contains(problemsOf(0).first()));

        setup.go(setup.provider()->steps[1].id);
        QVERIFY(!view.detail()->troubles()->isOpen());
        view.detail()->troubles()->setOpen(true);
        QVERIFY(shownProblems().contains(problemsOf(1).first()));
        QVERIFY(!shownProblems().contains(problemsOf(0).first()));
    }

    void aServiceWithTenThousandModelsIsPickedFromBySearching()
    {
        KeyRig rig;
        QJsonArray listed;
        for (int i = 0; i < 10'000; ++i)
            listed.append(QJsonObject{{"id", QStringLiteral("model-%1").arg(i, 5, 10, QLatin1Char('0'))}});
        rig.server.script("/v1/models", {GraphStub::Reply::json(QJsonObject{{"data", listed}})});
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.consider(QStringLiteral("lab.server_key-0123456789"), false);
        setup.setCustomBaseURL(rig.server.base().toString() + "/v1");
        GuidedStepsView view(setup, m_palette);
        view.show();
        setup.go("model");
        QTRY_VERIFY_WITH_TIMEOUT(!setup.loadingModels(), 10000);
        ModelPicker *picker = view.detail()->modelPicker();
        QVERIFY(picker->isVisibleTo(&view));
        QCOMPARE(picker->models().size(), 10'000);
        QCOMPARE(picker->current(), setup.customModel());

        QTest::keyClicks(picker->searchField(), "-0424");
        QCOMPARE(picker->shown().size(), 10);
        QCOMPARE(setup.customModel(), "model-04240");
        QTest::keyClick(picker->searchField(), Qt::Key_Down);
        QCOMPARE(setup.customModel(), "model-04241");
        // Redrawing the step keeps the search and the pick.
        Q_EMIT setup.customChanged();
        QCOMPARE(picker->searchField()->text(), "-0424");
        QCOMPARE(picker->current(), "model-04241");
    }

    void ollamasDownloadStepHasTheKeyboardOnItsDownloadButton()
    {
        // An empty model field there took the focus, and Return in it did nothing.
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::ollama);
        GuidedStepsView view(setup, m_palette);
        view.show();
        setup.go("model");
        StepDetail *detail = view.detail();
        QCOMPARE(detail->focusWidget(), detail->primaryButton());
        auto *field = detail->findChild<QLineEdit *>("modelField");
        QVERIFY(!field || !field->isVisibleTo(detail));
        for (QPushButton *button : detail->findChildren<QPushButton *>())
            QVERIFY2(!button->isVisibleTo(detail) || button->text() != "Reload the list", "a list Ollama never reads");
    }

    void anAccentButtonKeepsItsLabelsRoomWhenItTakesTheFocus()
    {
        // The focus frame was added only with the focus and cut the label's last letters.
        QWidget window;
        auto *button = PanelStyle::accentButton(QStringLiteral("Download ministral-3:14b"), m_palette, &window);
        auto *other = new QPushButton(QStringLiteral("Other"), &window);
        other->move(0, 60);
        button->resize(button->sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto contents = [button] {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        };
        other->setFocus();
        const QRect unfocused = contents();
        button->setFocus();
        QVERIFY(button->hasFocus());
        QCOMPARE(contents(), unfocused);
        QVERIFY(unfocused.width() >= button->fontMetrics().horizontalAdvance(button->text()));
        // Nor does the style's focus ring fall on the letters.
        QCOMPARE(LayoutAudit::findingsIn(&window), QStringList());
    }

    void returnInAFieldMovesOnOneStepOnly()
    {
        // The field's Return went on to the next step's button, which took it as well and skipped that step.
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        GuidedStepsView view(setup, m_palette);
        view.show();
        QCOMPARE(setup.step()->id, "name");
        auto *name = view.detail()->findChild<QLineEdit *>("nameField");
        QTest::keyClicks(name, "Stub Service");
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(setup.step()->id, "keypage");
    }

    void tabGoesThroughAStepInTheOrderItsPartsStand()
    {
        // A field made when its step first showed it joined the end of the window's tab order, after the
        // step's buttons.
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::custom);
        setup.consider(QStringLiteral("lab.server_key-0123456789"), false);
        GuidedStepsView view(setup, m_palette);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        setup.go("address");
        StepDetail *detail = view.detail();
        auto *address = detail->findChild<QLineEdit *>("addressField");
        QVERIFY(address && address->isVisibleTo(detail));
        QCOMPARE(QApplication::focusWidget(), address);
        QTest::keyClick(address, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), detail->primaryButton());
        QTest::keyClick(detail->primaryButton(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), address);
    }

    void returnInAnEmptyKeyFieldHandsOverNothingAndIsWarnedAbout()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.go("paste");
        GuidedStepsView view(setup, m_palette);
        view.show();
        QLineEdit *field = view.detail()->keyField();
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(setup.keyWarning().has_value());
        QVERIFY(field->text().isEmpty());
        QVERIFY(view.detail()->element(StepDetailModel::Element::keyWarning)->isVisibleTo(view.detail()));
        QVERIFY(!view.detail()->element(StepDetailModel::Element::illustration)->isVisibleTo(view.detail()));
        QVERIFY(rig.server.requests().isEmpty());
    }

    void aKeyOnTheClipboardIsUsedOnlyWhileTheControllerStillHoldsIt()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        GuidedStepsView view(setup, m_palette);
        view.show();
        const QString key = QStringLiteral("AIzaSyA0123456789abcdefghijklmnopqrstuv");
        rig.board->copy(key);
        setup.appBecameActive();
        QWidget *offer = view.detail()->element(StepDetailModel::Element::clipboardOffer);
        QVERIFY(offer->isVisible());
        QStringList texts;
        for (const QLabel *label : offer->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains("We found a Google Gemini key on your clipboard (" + KeyFormats::mask(key) + "). Use it?"));
        QVERIFY(!texts.join(' ').contains(key));

        setup.setKeysInPlay(std::nullopt, std::nullopt); // the offered key was dropped meanwhile
        offer->findChild<QPushButton *>("useClipboardKey")->click();
        QVERIFY(setup.clipboardOffer().has_value());
        QCOMPARE(setup.pendingKey(), std::nullopt);
        QVERIFY(offer->isVisible());

        offer->findChild<QPushButton *>("declineClipboardKey")->click();
        QCOMPARE(setup.clipboardOffer(), std::nullopt);
        QVERIFY(!offer->isVisible());
    }

    void onlyOurHelpPagesAreOpened_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        const QString page = ConnectHelp::helpBase().chopped(1);
        QTest::newRow("the step's own") << page + "/gemini#paste" << true;
        QTest::newRow("a look-alike host") << page + ".evil.example/gemini" << false;
        QTest::newRow("another page") << page + "X" << false;
        QTest::newRow("elsewhere") << QStringLiteral("https://example.com/help/connect-ai") << false;
    }
    void onlyOurHelpPagesAreOpened()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::gemini);
        StepDetail detail(setup, m_palette);
        const qsizetype before = rig.opened.size();
        detail.openHelp(link);
        QCOMPARE(rig.opened.size() - before, opened ? 1 : 0);
    }

    void aLongPublishedCatalogWrapsAndScrollsAtTheSmallestWindow()
    {
        ConnectHelp::Catalog catalog = ConnectHelp::bundled();
        for (ConnectHelp::Provider &provider : catalog.providers) {
            if (provider.id != QLatin1String("gemini"))
                continue;
            provider.intro = QString(600, u'i').replace(QRegularExpression("(.{9})."), "\\1 ");
            ConnectHelp::Step &first = provider.steps.first();
            first.title = QStringLiteral("Title ") + QString(594, u't').replace(QRegularExpression("(.{11})."), "\\1 ");
            first.instruction = QString(600, u'w').replace(QRegularExpression("(.{7})."), "\\1 ");
            first.trouble.clear();
            for (int i = 0; i < 8; ++i)
                first.trouble.append({QStringLiteral("Problem %1 ").arg(i) + QString(590, u'p').replace(QRegularExpression("(.{8})."), "\\1 "),
                                      QString(600, u'f').replace(QRegularExpression("(.{6})."), "\\1 ")});
        }
        AICatalog::setCurrent(catalog);
        KeyRig rig;
        AISetupController &setup = rig.make();
        AISetupState::pendingStart = SetupOptionID::gemini;
        ServiceFixture::wait(setup.start());
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.provider()->intro, catalog.provider("gemini")->intro);

        // The room the steps have in the smallest window, under the wizard's header and over its footer.
        GuidedStepsView view(setup, m_palette);
        view.resize(780, 440);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.detail()->troubles()->setOpen(true);
        QCoreApplication::processEvents();
        QScrollArea *scroll = view.scrollArea();
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(scroll->widget()->width() <= scroll->viewport()->width());
        QCOMPARE(cutLabels(view.detail()), QStringList());
        QCOMPARE(cutLabels(view.rail()), QStringList());
        // One element under the other, never over it.
        int bottom = 0;
        for (int e = int(StepDetailModel::Element::intro); e <= int(StepDetailModel::Element::trouble); ++e) {
            QWidget *element = view.detail()->element(StepDetailModel::Element(e));
            if (!element || !element->isVisibleTo(view.detail()))
                continue;
            QVERIFY2(element->y() >= bottom, qPrintable(element->objectName()));
            bottom = element->geometry().bottom();
            QVERIFY(element->geometry().right() <= view.detail()->width());
        }
        // The end of the troubles can be scrolled to.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QRect troubles(view.detail()->troubles()->mapTo(scroll->viewport(), QPoint(0, 0)),
                             view.detail()->troubles()->size());
        QVERIFY(troubles.bottom() <= scroll->viewport()->height());
    }

    void aProblemsLongDetailsScrollInsideTheBoxWithoutKeys()
    {
        ProblemBox box;
        const QString details = QString("line of the log\n").repeated(6500) + "sent " + kOpenAIKey + "\n";
        QVERIFY(details.size() > 100 * 1024);
        box.present({"The key was refused.", details});
        box.resize(600, box.sizeHint().height());
        box.show();
        QVERIFY(box.detailsToggle()->isVisible());
        QVERIFY(!box.details()->isVisible());
        box.detailsToggle()->click();
        QVERIFY(box.details()->isVisible());
        QVERIFY(box.details()->isReadOnly());
        QVERIFY(box.details()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QCOMPARE(box.details()->height(), box.details()->maximumHeight());
        QVERIFY(!box.details()->toPlainText().contains(kOpenAIKey));
        QVERIFY(box.details()->toPlainText().startsWith("line of the log"));

        box.present({"Nothing answered.", QString()});
        QVERIFY(!box.detailsToggle()->isVisible());
    }

    void aDownloadsBarStaysWithinItsRangeWhateverTheReading_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("timeLeft");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("halfway") << 0.5 << 125.0 << 50 << true;
        QTest::newRow("not a number") << nan << nan << 0 << false;
        QTest::newRow("infinite time") << 0.2 << inf << 20 << false;
        QTest::newRow("negative") << -0.3 << -5.0 << 0 << false;
        QTest::newRow("past the end") << 1.7 << 30.0 << 100 << false;
    }
    void aDownloadsBarStaysWithinItsRangeWhateverTheReading()
    {
        QFETCH(double, fraction);
        QFETCH(double, remaining);
        QFETCH(int, value);
        QFETCH(bool, timeLeft);
        TransferView view;
        view.present({fraction, 1'000'000'000, 4'000'000'000, remaining, "Downloading"});
        QCOMPARE(view.bar()->value(), value);
        QCOMPARE(view.caption().contains("left"), timeLeft);
        QVERIFY(view.caption().startsWith("Downloading · 1.0 GB of 4.0 GB"));
    }

    void thePictureIsDecorationRepaintedByTheTheme()
    {
        ThemePalette palette = ThemePalette::lightPalettes().first();
        StepIllustration picture(palette);
        ConnectHelp::Step step;
        step.illustration = "a name nobody knows";
        step.button = "Create key";
        picture.setStep(SetupOptionID::gemini, step, QString());
        QCOMPARE(picture.picture().picture, Illustrations::Picture::browser);
        QCOMPARE(picture.addressText(), "your browser");
        for (const int width : {200, 420}) {
            picture.resize(width, 300);
            picture.show();
            QCOMPARE(picture.height(), StepIllustration::kHeight);
        }
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(&picture);
        QVERIFY(reader);
        QVERIFY(reader->state().invisible);
        QCOMPARE(picture.focusPolicy(), Qt::NoFocus);

        const QImage light = picture.grab().toImage();
        QCOMPARE(picture.grab().toImage(), light); // the same inputs draw the same picture
        palette = ThemePalette::darkPalettes().first();
        QVERIFY(picture.grab().toImage() != light);
    }

    void enterADifferentKeyShowsOnlyForAKeyOptionChosenAgain()
    {
        KeyRig rig;
        AISetupController &setup = connectedWithCopiedKey(rig);
        ConnectedView view(setup, m_palette);
        view.show();
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QVERIFY(!view.newKeyButton()->isVisible());

        setup.choose(SetupOptionID::openai); // already set up: a switch to it, offering another key
        QCOMPARE(setup.stage(), AISetupController::Stage::connected);
        QVERIFY(view.newKeyButton()->isVisible());
        view.newKeyButton()->click();
        QCOMPARE(setup.stage(), AISetupController::Stage::steps);
        QCOMPARE(setup.stepIndex(), 0);
        QCOMPARE(setup.connected(), std::nullopt);
        QVERIFY(!view.newKeyButton()->isVisible());
        QCOMPARE(view.title(), "Connected — you're ready.");
        QCOMPARE(view.detail(), QString());
    }

    void theConnectedScreenShowsItsWholeSentencesAndADrawnTick()
    {
        // Each centred label was given the width of its first words, and the tick was a colour emoji.
        KeyRig rig;
        AISetupController &setup = connectedWithCopiedKey(rig);
        QWidget window;
        window.resize(780, 460);
        ConnectStages::connected(setup, m_palette, &window)->resize(780, 460);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *view = window.findChild<ConnectedView *>();
        QVERIFY(!view->title().isEmpty());
        QCOMPARE(cutLabels(view), QStringList());
        auto *title = view->findChild<QLabel *>("connectedTitle");
        QVERIFY(title->width() >= QFontMetrics(title->font()).horizontalAdvance(title->text()));
        auto *tick = view->findChild<QLabel *>("connectedTick");
        QVERIFY(tick && tick->text().isEmpty() && !tick->pixmap().isNull());
    }

    void clearClipboardWipesOnlyWhatOurKeyLeftThere_data()
    {
        QTest::addColumn<bool>("copiedSince");
        QTest::addColumn<int>("clears");
        QTest::newRow("still our key") << false << 1;
        QTest::newRow("copied over since") << true << 0;
    }
    void clearClipboardWipesOnlyWhatOurKeyLeftThere()
    {
        QFETCH(bool, copiedSince);
        QFETCH(int, clears);
        KeyRig rig;
        AISetupController &setup = connectedWithCopiedKey(rig);
        QWidget window;
        ConnectStages::connected(setup, m_palette, &window);
        window.show();
        auto *view = window.findChild<ConnectedView *>();
        QVERIFY(view->clipboardOffer()->isVisible());
        if (copiedSince)
            rig.board->copy("a shopping list");
        view->findChild<QPushButton *>("clearClipboard")->click();
        QCOMPARE(rig.board->clears, clears);
        QCOMPARE(rig.board->text.has_value(), copiedSince);
        QVERIFY(!view->clipboardOffer()->isVisible());

        QTest::keyClick(view, Qt::Key_Return); // Done closes the window the screen stands in
        QVERIFY(!window.isVisible());
    }

    void theHelpEmailIsShownWithoutKeysAndKeptWhenNoMailAppTakesIt_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("taken");
        QTest::newRow("no mail program") << QStringLiteral("/nonexistent/xdg-email") << false;
        QTest::newRow("the mail program fails") << QStringLiteral("/bin/false") << false;
        QTest::newRow("the mail program takes it") << QStringLiteral("/bin/true") << true;
    }
    void theHelpEmailIsShownWithoutKeysAndKeptWhenNoMailAppTakesIt()
    {
        QFETCH(QString, program);
        QFETCH(bool, taken);
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        setup.setKeysInPlay(kOpenAIKey, std::nullopt);
        setup.fail("The service refused " + kOpenAIKey + ".", "sent " + kOpenAIKey);
        QWidget owner;
        owner.show();
        HelpEmailPreview sheet(setup, m_palette, &owner, {program, std::chrono::milliseconds(3000), &rig.f.clock});
        sheet.show();
        const QString shown = sheet.findChild<QPlainTextEdit *>("helpEmailText")->toPlainText();
        QVERIFY(shown.startsWith("Subject: Help connecting my AI\n\n"));
        QVERIFY(!shown.contains(kOpenAIKey));
        QVERIFY(!shown.contains("Abcdefghijklmnopqrstuvwxyz"));

        sheet.openButton()->click();
        if (taken) {
            QTRY_COMPARE(sheet.result(), int(QDialog::Accepted));
            QVERIFY(!sheet.isVisible());
            return;
        }
        QTRY_VERIFY(sheet.problem()->isVisible());
        QCOMPARE(sheet.problem()->text(), "No mail app took the e-mail. Copy it instead.");
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.copyButton()->isVisible());
        sheet.copyButton()->click();
        QCOMPARE(QApplication::clipboard()->text(), shown);
    }

    void aMailProgramStillRunningWhenTheWaitEndsHasTakenTheEmail()
    {
        KeyRig rig;
        AISetupController &setup = rig.choosing(SetupOptionID::openai);
        QTemporaryDir dir;
        const QString program = dir.filePath("mail");
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$0.started\"\nexec sleep 30\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto *sheet = new HelpEmailPreview(setup, m_palette, nullptr, {program, std::chrono::milliseconds(3000), &rig.f.clock});
        sheet->show();
        sheet->openButton()->click();
        QTRY_VERIFY(QFile::exists(program + ".started"));
        QVERIFY(sheet->isVisible());
        rig.f.clock.advance(std::chrono::milliseconds(3000));
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        QVERIFY(!sheet->problem()->isVisible());
        QProcess *left = sheet->findChild<QProcess *>();
        QVERIFY(left);
        delete sheet; // the mail program outlives the sheet
        QCOMPARE(left->state(), QProcess::Running);
        left->kill();
        left->waitForFinished();
    }
};

QTEST_MAIN(TestGuidedSteps)
#include "tst_guidedsteps.moc"
