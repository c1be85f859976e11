// The clean view over the real engine and acceptor with a scripted AI, as a user meets it: accepting all
// sections or one after another, each followed by the pass the page's change brings, and what "Accept All"
// and the cards say then.
#include "AI/Proactive/CleanAcceptor.h"
#include "AI/Proactive/ProactiveRig.h"
#include "UI/CleanView/CleanView.h"

#include <QPushButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kPage = QStringLiteral("## Plan\nanna to send deck friday\n\n## Budget\nbudget waits on priya numbers\n\n"
                                     "## Risks\nlegal review slow launch\n");
const QString kAdvice = QStringLiteral("{\"read\":\"A launch plan.\"}\n"
                                       "{\"point\":{\"kind\":\"gap\",\"text\":\"No date for the launch\"}}\n");

QString sectionLine(const QString &heading, const QString &markdown, const QString &source)
{
    return QStringLiteral("{\"heading\":\"%1\",\"markdown\":\"%2\",\"source\":[\"%3\"]}\n").arg(heading, markdown, source);
}

const QStringList kHeadings{QStringLiteral("Plan"), QStringLiteral("Budget"), QStringLiteral("Risks")};
const QStringList kMarkdown{QStringLiteral("- Anna sends the pricing deck on Friday."),
                            QStringLiteral("- The budget waits for Priya's numbers."),
                            QStringLiteral("- Legal review may slow the launch.")};

// The clean version, each section quoting as its source the raw line it rewrites, or (once the page holds the
// clean text) the clean line itself.
QString cleanAnswer(bool quotingCleanText)
{
    const QStringList raw{QStringLiteral("anna to send deck friday"), QStringLiteral("budget waits on priya numbers"),
                          QStringLiteral("legal review slow launch")};
    QString answer;
    for (qsizetype i = 0; i < kHeadings.size(); ++i)
        answer += sectionLine(kHeadings[i], kMarkdown[i], quotingCleanText ? kMarkdown[i] : raw[i]);
    return answer;
}

struct Rig : ProactiveRig {
    std::unique_ptr<CleanView> view;

    Rig() : ProactiveRig({.page = kPage, .clean = cleanAnswer(false), .advice = kAdvice})
    {
        m.model.editor().openPageByID(QStringLiteral("p1"));
    }
    ~Rig() { view.reset(); }
    void showView()
    {
        view = std::make_unique<CleanView>(m.model, *engine, cleanVersion->acceptor(), *claude);
        view->setPage(QStringLiteral("p1"));
        view->resize(760, 900);
        view->show();
    }
    // The pass that typing on the changed page brings once the pause has passed.
    bool passAfterTheChange()
    {
        m.clock.advance(30s);
        return pass(PassTrigger::typingPause);
    }
    // What the cards tell the user: whether one still offers "Accept Section".
    bool aCardOffersAccept() const
    {
        const QList<CleanCard *> cards = view->cards();
        return std::any_of(cards.cbegin(), cards.cend(), [](CleanCard *card) { return !card->acceptButton()->isHidden(); });
    }
    QImage acceptAllLook() const { return view->acceptAllButton()->grab().toImage(); }
};

// How far apart two looks of one button are to the eye: the mean difference of their pixels' colour
// channels, from 0 to 255. A shade or an edge drawn otherwise moves it by a point or two.
double apart(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// A disabled Accept All is seen to be disabled: faded well away from the look it has while it can act.
constexpr double kSeenApart = 20;

} // namespace

class TestCleanViewAccepts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptAllAndThePassAfterItLeaveAcceptAllAsTheCardsSay_data()
    {
        QTest::addColumn<bool>("quotingCleanText");
        QTest::newRow("the pass answers the same sections") << false;
        QTest::newRow("the pass quotes the accepted text as its source") << true;
    }
    void acceptAllAndThePassAfterItLeaveAcceptAllAsTheCardsSay()
    {
        QFETCH(bool, quotingCleanText);
        Rig rig;
        QVERIFY(rig.pass());
        rig.showView();
        QTRY_COMPARE(rig.view->cards().size(), 3);
        QVERIFY(rig.view->acceptAllButton()->isEnabled() && rig.aCardOffersAccept());
        const QImage canAct = rig.acceptAllLook();

        rig.view->acceptAllButton()->click();
        QTRY_VERIFY(bodyOf(rig.m.lib.p1).startsWith("## Plan\n\n- Anna sends the pricing deck on Friday."));
        QTRY_VERIFY(!rig.aCardOffersAccept());
        QVERIFY(!rig.view->acceptAllButton()->isEnabled());
        QVERIFY2(apart(rig.acceptAllLook(), canAct) > kSeenApart, "a disabled Accept All looks as it did while it could act");

        rig.clean = cleanAnswer(quotingCleanText);
        QVERIFY(rig.passAfterTheChange());
        // A section whose source changed is a new section to the merge, so it is offered again.
        QTRY_COMPARE(rig.aCardOffersAccept(), quotingCleanText);
        QCOMPARE(rig.view->acceptAllButton()->isEnabled(), quotingCleanText);
        QCOMPARE(apart(rig.acceptAllLook(), canAct) > kSeenApart, !quotingCleanText);
    }

    void acceptingEachSectionInTurnWithAPassAfterEachEndsWithAcceptAllDisabled()
    {
        Rig rig;
        QVERIFY(rig.pass());
        rig.showView();
        QTRY_COMPARE(rig.view->cards().size(), 3);
        const QImage canAct = rig.acceptAllLook();
        for (int i = 0; i < 3; ++i) {
            QVERIFY(rig.view->acceptAllButton()->isEnabled());
            rig.view->cards().at(i)->acceptButton()->click();
            QTRY_VERIFY(rig.view->cards().at(i)->acceptButton()->isHidden());
            QVERIFY(bodyOf(rig.m.lib.p1).contains(kMarkdown[i]));
            QVERIFY(rig.passAfterTheChange());
            QTRY_VERIFY(!rig.engine->isInFlight(QStringLiteral("p1")));
            rig.view->refresh();
            QCOMPARE(rig.view->acceptAllButton()->isEnabled(), rig.aCardOffersAccept());
        }
        QVERIFY(!rig.aCardOffersAccept());
        QVERIFY(!rig.view->acceptAllButton()->isEnabled());
        QVERIFY2(apart(rig.acceptAllLook(), canAct) > kSeenApart, "a disabled Accept All looks as it did while it could act");
    }
};

QTEST_MAIN(TestCleanViewAccepts)
#include "tst_cleanviewaccepts.moc"
