// The links found for the people and companies a page names, as the feed shows them: a group's lines by kind
// of link, what a title and "+ Add" hand on, web text holding markup or line breaks shown as plain text on
// one line, and the feed's Links section with its groups and its notice.
#include "AI/Panel/CallQuestions.h"
#include "AI/Proactive/ProactiveRig.h"
#include "UI/Assistant/AdviceFeedView.h"
#include "UI/Assistant/ClaudePanel.h"
#include "UI/Research/ClickableLabel.h"
#include "UI/Research/LinkGroupView.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

using Links::Group;
using Links::Link;

// One link without a date and no note, so its detail line is the kind alone: "LinkedIn".
Group person()
{
    return {u"person|jane doe"_qs, u"Jane Doe"_qs,
            {{u"LinkedIn"_qs, u"Jane Doe – Acme Robotics | LinkedIn"_qs, u"https://www.linkedin.com/in/janedoe"_qs, std::nullopt}},
            std::nullopt, std::nullopt};
}

// One link with a date, one without, and a note below them, so a single group covers both forms of
// the detail line.
Group company()
{
    return {u"company|acme robotics"_qs,
            u"Acme Robotics"_qs,
            {{u"10-K"_qs, u"Annual report"_qs, u"https://www.sec.gov/Archives/acme-10k.htm"_qs, u"Filed 2026-02-01"_qs},
             {u"Investor relations"_qs, u"Acme Robotics investors"_qs, u"https://investors.acme.example"_qs, std::nullopt}},
            u"Filings from SEC EDGAR."_qs,
            std::nullopt};
}

// The title's square brackets and the date's own middle dot must come through unchanged.
Group news()
{
    return {u"topic|acme"_qs, u"Acme in the news"_qs,
            {{u"News"_qs, u"Acme ships its [new] arm"_qs, u"https://news.example/acme"_qs, u"Mar 2, 2026 · Reuters"_qs}},
            std::nullopt, std::nullopt};
}

// Records what a view hands on instead of opening or adding it. The callbacks hold a pointer to
// this object, so it must be declared before the view that gets them and stay in place while the
// view lives.
struct Clicks {
    QList<Link> opened;
    QList<std::pair<Link, QString>> added;
    LinkGroupView::Actions actions()
    {
        return {[this](const Link &link) { opened << link; },
                [this](const Link &link, const QString &page) { added.append({link, page}); }};
    }
};

// Draws the feed now, with what it no longer shows gone.
void draw(AdviceFeedView *feed)
{
    feed->refresh();
    // Widgets given to deleteLater() stay children of the feed until this event is handled, and
    // findChildren() would still count them. The null receiver covers all objects of this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (const QLabel *label : labels)
        out << label->text();
    return out;
}

} // namespace

// Makes Group usable as a test data column. The macro specialises a Qt template, so it stands at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Links::Group)

class TestLinkGroupView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A detail line is the kind, followed by a middle dot and the date if there is one: "10-K" and
    // "Filed 2026-02-01" become "10-K · Filed 2026-02-01", while "Investor relations" stands
    // alone.
    void aGroupShowsALinePerLinkByItsKind_data()
    {
        QTest::addColumn<Group>("group");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<QString>("note");
        QTest::newRow("a person's profile") << person() << QStringList{"Jane Doe – Acme Robotics | LinkedIn"}
                                            << QStringList{"LinkedIn"} << QString();
        QTest::newRow("a company's filing and site")
            << company() << QStringList{"Annual report", "Acme Robotics investors"}
            << QStringList{"10-K \u00B7 Filed 2026-02-01", "Investor relations"} << "Filings from SEC EDGAR.";
        QTest::newRow("a press mention") << news() << QStringList{"Acme ships its [new] arm"}
                                         << QStringList{"News \u00B7 Mar 2, 2026 · Reuters"} << QString();
    }
    void aGroupShowsALinePerLinkByItsKind()
    {
        QFETCH(Group, group);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, details);
        QFETCH(QString, note);
        Clicks clicks;
        // The page ID given here comes back with each added link; the flag says whether the page
        // can take links at all.
        LinkGroupView view(group, u"p1"_qs, true, clicks.actions(), ThemePalette::graphite());
        view.show();
        QCOMPARE(view.heading()->text(), group.heading);
        QStringList shownTitles;
        for (const ClickableLabel *title : view.titles())
            shownTitles << title->text();
        QCOMPARE(shownTitles, titles);
        QCOMPARE(texts(view.details()), details);
        // A group without a note has no note label, only a null pointer, which the data rows write
        // as an empty string.
        QCOMPARE(view.note() ? view.note()->text() : QString(), note);
        QCOMPARE(view.addButtons().size(), group.links.size());
        QStringList spoken;
        // Each button shows the same "+ Add", so its accessible name has to say which link it
        // adds. With the prefix removed, exactly the link's title must be left.
        for (const QPushButton *add : view.addButtons())
            spoken << add->accessibleName().remove(QStringLiteral("Add to the note: "));
        QCOMPARE(spoken, titles);

        // The last title and the first button are used on purpose: in the company group they
        // belong to different links, so handing on a fixed link would fail one of the two checks.
        QTest::mouseClick(view.titles().last(), Qt::LeftButton);
        QCOMPARE(clicks.opened, QList<Link>{group.links.last()});
        view.addButtons().first()->click();
        QCOMPARE(clicks.added.size(), 1);
        QCOMPARE(clicks.added.first().first, group.links.first());
        QCOMPARE(clicks.added.first().second, u"p1"_qs);
        QCOMPARE(view.titles().first()->toolTip(), LinkGroupView::plainTip(group.links.first().url));
    }

    // The company group has two links, yet no button is made at all; a page that can't take links
    // does not get disabled ones.
    void aPageThatCannotTakeTheLinkOffersNoAdd()
    {
        Clicks clicks;
        LinkGroupView view(company(), u"p1"_qs, false, clicks.actions(), ThemePalette::graphite());
        QVERIFY(view.addButtons().isEmpty());
    }

    void webTextHoldingMarkupOrLineBreaksIsShownAsPlainTextOnOneLine()
    {
        // Markup sits in the heading, kind, title, address, date and note, and line breaks in the
        // heading and the title. The bare ampersand in AT&T must also survive as typed.
        const Group hostile{u"person|x"_qs,
                            u"<b>Jane</b>\nDoe"_qs,
                            {{u"<i>News</i>"_qs, u"<script>alert(1)</script>\n<a href=\"file:///etc\">AT&T</a>"_qs,
                              u"javascript:alert('<b>x</b>')"_qs, u"<img src=x onerror=alert(1)>"_qs}},
                            u"<img src=\"file:///etc/passwd\">"_qs,
                            std::nullopt};
        Clicks clicks;
        LinkGroupView view(hostile, u"p1"_qs, true, clicks.actions(), ThemePalette::graphite());
        QList<QLabel *> labels{view.heading(), view.titles().first(), view.details().first(), view.note()};
        // A QLabel left at its default format guesses whether its text is rich, and would render
        // these strings as HTML.
        for (QLabel *label : labels)
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // The line break becomes one space, and the tags stay as visible characters.
        QCOMPARE(view.heading()->text(), u"<b>Jane</b> Doe"_qs);
        QCOMPARE(view.titles().first()->text(), u"<script>alert(1)</script> <a href=\"file:///etc\">AT&T</a>"_qs);
        QCOMPARE(view.details().first()->text(), u"<i>News</i> \u00B7 <img src=x onerror=alert(1)>"_qs);
        QCOMPARE(view.note()->text(), hostile.note.value());
        // A tooltip has no text format to set, and Qt renders one that looks like rich text. The
        // address is therefore escaped, with "<b>" turning into "&lt;b&gt;".
        const QString tip = view.titles().first()->toolTip();
        QVERIFY(!tip.contains(u"<b>"_qs));
        QVERIFY(tip.contains(u"&lt;b&gt;"_qs));
    }

    void theFeedShowsThePagesGroupsAndNoticeUnderLinks()
    {
        ProactiveRig rig({.page = u"Attendees: Jane Doe"_qs, .clean = u"{}"_qs, .advice = u"{}"_qs});
        NoCallQuestions calls;
        // The callbacks below read these by reference, so changing them changes what the feed
        // finds at its next redraw. They are declared before the panel and so outlive it.
        QHash<QString, QList<Group>> groups{{u"p1"_qs, {person(), company()}}};
        QHash<QString, QString> notices;
        std::function<void()> changed;
        Clicks clicks;
        PanelPeers peers{rig.m.model, *rig.claude, *rig.engine, *rig.cleanVersion, calls, {}};
        peers.research.links = {
            .groups = [&](const QString &page) { return groups.value(page); },
            .notice = [&](const QString &page) { return notices.contains(page) ? std::optional(notices.value(page)) : std::nullopt; },
            .open = [&](const Link &link) { clicks.opened << link; },
            .add = [&](const Link &link, const QString &page) { clicks.added.append({link, page}); },
            .watch = [&](QObject *, std::function<void()> call) {
                changed = std::move(call);
                return QMetaObject::Connection();
            }};
        ClaudePanel panel(peers);
        rig.m.model.editor().openPageByID(u"p1"_qs);
        QTRY_VERIFY(rig.m.model.editor().openPage());
        draw(panel.feed());
        QVERIFY(panel.feed()->blocks().contains(FeedRules::Block::links));
        QCOMPARE(panel.feed()->findChildren<LinkGroupView *>().size(), 2);
        QVERIFY(!panel.feed()->findChild<QLabel *>(u"linksNotice"_qs));
        // The open page is the groups' page: every link can be added.
        panel.feed()->findChildren<LinkGroupView *>().first()->addButtons().first()->click();
        QCOMPARE(clicks.added.first().second, u"p1"_qs);

        // The data is changed first and announced second, because the redraw reads the groups and
        // the notice afresh.
        groups.clear();
        notices.insert(u"p1"_qs, u"Connect web search to find links for the people in this note."_qs);
        QVERIFY(changed);
        changed();
        // The change alone redraws the feed.
        QTRY_VERIFY(panel.feed()->findChild<QLabel *>(u"linksNotice"_qs));
        draw(panel.feed());
        QVERIFY(panel.feed()->findChildren<LinkGroupView *>().isEmpty());
        QCOMPARE(panel.feed()->findChild<QLabel *>(u"linksNotice"_qs)->text(), notices.value(u"p1"_qs));

        // With neither groups nor a notice the whole Links block goes, not just its content. No
        // change is announced this time; draw() refreshes the feed itself.
        notices.clear();
        draw(panel.feed());
        QVERIFY(!panel.feed()->blocks().contains(FeedRules::Block::links));
    }
};

QTEST_MAIN(TestLinkGroupView)
#include "tst_linkgroupview.moc"
