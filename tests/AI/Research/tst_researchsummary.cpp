// What a research card shows of a finished report: its name, the first sentence of what it is, the labelled
// facts, the count of linked sources and the research day, all read from the report's text.
#include "AI/Research/ResearchSummary.h"

#include <QtTest>

namespace {

using Facts = QList<std::pair<QString, QString>>;

const QString kWholeReport = QStringLiteral(
    "## Research: Acme Robotics\n"
    "### Overview\n"
    "**Acme Robotics** builds warehouse robots! It was founded 2.5 years ago.\n"
    "### What they do\n"
    "They design [pick arms](https://acme.example/arms) for warehouses. More text.\n"
    "### Size and revenue\n"
    "- Revenue: about $2.5 billion (2025); 900 staff\n"
    "- Headquarters: Austin, Texas.\n"
    "### Sources\n"
    "- [Acme](https://acme.example) \u2014 home\n"
    "- [News](http://news.example/a)\n"
    "- https://bare.example\n"
    "- Press kit\n"
    "\n"
    "_Researched on 2026-01-05._");

const QString kWhatTheyDo = QStringLiteral(
    "Acme builds autonomous forklifts, pallet shuttles and the warehouses of big distribution centres.");

} // namespace

Q_DECLARE_METATYPE(ResearchSummary)

class TestResearchSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aReportIsSummedUpByItsOwnText_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<ResearchSummary>("summary");
        QTest::newRow("a whole report")
            << kWholeReport
            << ResearchSummary{"Acme Robotics", "Acme Robotics builds warehouse robots.",
                               Facts{{"Industry", "They design pick arms for warehouses"},
                                     {"Size", "about $2.5 billion (2025)"},
                                     {"HQ", "Austin, Texas"}},
                               2, "2026-01-05"};
        QTest::newRow("no title keeps the subject, nothing else to show")
            << "Just some text" << ResearchSummary{"Subject", "", {}, 0, ""};
        QTest::newRow("an empty title keeps the subject")
            << "## Research:   \n### Overview\nShort one" << ResearchSummary{"Subject", "Short one", {}, 0, ""};
        QTest::newRow("a later title replaces an earlier one")
            << "## Research: One\n## Research: Two" << ResearchSummary{"Two", "", {}, 0, ""};
        QTest::newRow("a long overview is cut, trimmed, with an ellipsis")
            << "### Overview\n" + QString(138, u'x') + u' ' + QString(20, u'y')
            << ResearchSummary{"Subject", QString(138, u'x') + QStringLiteral("\u2026"), {}, 0, ""};
        QTest::newRow("What they do stands in for the line and the industry")
            << "### What they do\n" + kWhatTheyDo
            << ResearchSummary{"Subject", kWhatTheyDo,
                               Facts{{"Industry", "Acme builds autonomous forklifts, pallet shuttles and the warehouses\u2026"}},
                               0, ""};
        QTest::newRow("bold labels, and a headquarters sentence")
            << "**Industry:** Logistics software\nThe company is headquartered in Austin, Texas. It grew."
            << ResearchSummary{"Subject", "", Facts{{"Industry", "Logistics software"}, {"HQ", "Austin, Texas"}}, 0, ""};
        QTest::newRow("a full-width colon alone keeps the label")
            << "Industry\uff1aSoftware" << ResearchSummary{"Subject", "", Facts{{"Industry", "Industry\uff1aSoftware"}}, 0, ""};
        QTest::newRow("a section named twice reads on in its second place")
            << "### Overview\n\n### Sources\n- [A](https://a.example)\n### Overview\nSecond place? Yes.\n### Sources\n"
               "- [B](https://b.example)"
            << ResearchSummary{"Subject", "Second place.", {}, 2, ""};
        QTest::newRow("an ellipsis value keeps its full stops; a long HQ is cut at 50")
            << "Sector: Robots...\nHQ: " + QString(60, u'h')
            << ResearchSummary{"Subject", "", Facts{{"Industry", "Robots.."}, {"HQ", QString(50, u'h')}}, 0, ""};
    }
    void aReportIsSummedUpByItsOwnText()
    {
        QFETCH(QString, report);
        QFETCH(ResearchSummary, summary);
        const ResearchSummary read = ResearchSummary::of(report, QStringLiteral("Subject"));
        QCOMPARE(read.name, summary.name);
        QCOMPARE(read.line, summary.line);
        QCOMPARE(read.facts, summary.facts);
        QCOMPARE(read.sources, summary.sources);
        QCOMPARE(read.date, summary.date);
    }
};

QTEST_GUILESS_MAIN(TestResearchSummary)
#include "tst_researchsummary.moc"
