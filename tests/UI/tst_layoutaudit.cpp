// The walkthroughs' look over the windows finds each text its widget cuts, and each window a person would see
// cut by the screen's edge or its own title bar, and says nothing of what fits.
#include "UI/ElidedLabel.h"
#include "UI/LayoutAudit.h"
#include "UI/ThemedStyle.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>

using MakeWidget = std::function<QWidget *(QWidget *host)>;
// Lets a factory function travel through QVariant as a column of test data, for addColumn() and
// QFETCH. The macro has to stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(MakeWidget)

namespace {

const QString kLine = QStringLiteral("Download ministral-3:14b");

// The width of the bare text in the widget's own font, without margins, frame or padding, so a
// button of just this width is too narrow.
int advance(const QWidget *widget, const QString &text) { return widget->fontMetrics().horizontalAdvance(text); }

// Puts the widget near the host's top left corner; a negative height means the one its size hint
// asks for. It returns the widget's own type, so a factory can end with it.
template <typename W> W *placed(W *widget, int width, int height = -1)
{
    widget->setGeometry(10, 10, width, height < 0 ? widget->sizeHint().height() : height);
    return widget;
}

} // namespace

// Each row of the first test builds one widget in a plain host window and says whether the audit
// should report it. The second test moves and narrows a top-level window instead. The style is set
// before either runs, because the room a focus ring takes depends on it.
class TestLayoutAudit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application's own style, whose focus ring is drawn inside a button.
    void initTestCase() { QApplication::setStyle(new ThemedStyle); }

    // The rows hold factories and not widgets: each runs later, inside the test, with that row's
    // host as the parent that owns what it makes. Many cases come in pairs, one that fits and one
    // that does not, so an audit that reports everything fails as surely as one that reports
    // nothing.
    void eachCutTextIsFoundAndWhatFitsIsNot_data()
    {
        QTest::addColumn<MakeWidget>("make");
        QTest::addColumn<bool>("cut");
        QTest::newRow("a label with room") << MakeWidget([](QWidget *host) {
            auto *label = new QLabel(kLine, host);
            return placed(label, label->sizeHint().width() + 10);
        }) << false;
        QTest::newRow("a label narrower than its line") << MakeWidget([](QWidget *host) {
            auto *label = new QLabel(kLine, host);
            return placed(label, advance(label, kLine) / 2);
        }) << true;
        QTest::newRow("a wrapped label lower than its lines") << MakeWidget([](QWidget *host) {
            // One arg() call fills all four places, since it replaces every occurrence of the
            // marker.
            auto *label = new QLabel(QStringLiteral("%1 %1 %1 %1").arg(kLine), host);
            label->setWordWrap(true);
            // The width takes one copy of the line with 20 pixels to spare, so four copies need
            // several lines, but the height allows only one.
            return placed(label, advance(label, kLine) + 20, label->fontMetrics().height());
        }) << true;
        QTest::newRow("a wrapped label with room for its lines") << MakeWidget([](QWidget *host) {
            auto *label = new QLabel(QStringLiteral("%1 %1 %1 %1").arg(kLine), host);
            label->setWordWrap(true);
            const int width = advance(label, kLine) + 20;
            // The height is asked for at the very width the label gets; for another width the
            // lines could break differently.
            return placed(label, width, label->heightForWidth(width));
        }) << false;
        QTest::newRow("an elided line with its whole text in the tooltip") << MakeWidget([](QWidget *host) {
            auto *label = new ElidedLabel(kLine, host);
            // As narrow as the cut label above, yet no finding, because the tooltip still gives
            // the whole text.
            return placed(label, advance(label, kLine) / 2);
        }) << false;
        QTest::newRow("a button with room") << MakeWidget([](QWidget *host) {
            auto *button = new QPushButton(kLine, host);
            return placed(button, button->sizeHint().width());
        }) << false;
        QTest::newRow("a button narrower than its words") << MakeWidget([](QWidget *host) {
            auto *button = new QPushButton(kLine, host);
            return placed(button, advance(button, kLine));
        }) << true;
        QTest::newRow("a button whose focus frame eats its room") << MakeWidget([](QWidget *host) {
            auto *button = new QPushButton(kLine, host);
            button->setStyleSheet(QStringLiteral("QPushButton { border: 0; padding: 2px 4px; }"
                                                 "QPushButton:focus { border: 6px solid black; }"));
            // Without focus the padding takes 4 + 4 = 8 of the 12 spare pixels and the words fit.
            // With focus the border adds 6 + 6, so 20 are needed and the words lose 8.
            placed(button, advance(button, kLine) + 12);
            button->setFocus();
            return button;
        }) << true;
        QTest::newRow("a button whose focus ring falls on its letters") << MakeWidget([](QWidget *host) {
            auto *button = new QPushButton(kLine, host);
            button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid gray; padding: 0; }"));
            // The words themselves fit at the size hint. With no padding, though, the ring drawn
            // inside the button has nowhere to go but over the letters.
            return placed(button, button->sizeHint().width());
        }) << true;
        QTest::newRow("a button that marks its focus with its border alone") << MakeWidget([](QWidget *host) {
            auto *button = new QPushButton(kLine, host);
            // The outline is switched off and the focused border changes only its colour, so focus
            // takes no room from the words.
            button->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid gray; padding: 0; outline: none; }"
                                                 "QPushButton:focus { border-color: black; }"));
            return placed(button, button->sizeHint().width());
        }) << false;
        QTest::newRow("a check box narrower than its words") << MakeWidget([](QWidget *host) {
            auto *box = new QCheckBox(QStringLiteral("Show completed"), host);
            return placed(box, box->sizeHint().width() - 20);
        }) << true;
        QTest::newRow("a combo box narrower than its choice") << MakeWidget([](QWidget *host) {
            auto *combo = new QComboBox(host);
            combo->addItem(QStringLiteral("All Notebooks"));
            return placed(combo, combo->sizeHint().width() - 20);
        }) << true;
        QTest::newRow("a combo box with room") << MakeWidget([](QWidget *host) {
            auto *combo = new QComboBox(host);
            combo->addItem(QStringLiteral("All Notebooks"));
            return placed(combo, combo->sizeHint().width());
        }) << false;
        QTest::newRow("a field's hint cut") << MakeWidget([](QWidget *host) {
            auto *field = new QLineEdit(host);
            // The field is empty, so the placeholder is the text a person sees, and it counts like
            // any other.
            field->setPlaceholderText(kLine);
            return placed(field, advance(field, kLine) / 2);
        }) << true;
        QTest::newRow("a label past its parent's edge") << MakeWidget([](QWidget *host) {
            auto *label = new QLabel(QStringLiteral("Edited 2 minutes ago"), host);
            // The label has its full width, but in a host 400 wide it starts at 360, so the
            // parent's edge cuts it and not its own.
            label->setGeometry(host->width() - 40, 10, label->sizeHint().width(), label->sizeHint().height());
            return label;
        }) << true;
    }

    void eachCutTextIsFoundAndWhatFitsIsNot()
    {
        QFETCH(MakeWidget, make);
        QFETCH(bool, cut);
        QWidget host;
        // Sized before the factory runs, since the last row places its label by the host's width.
        host.resize(400, 200);
        QWidget *made = make(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QStringList found = LayoutAudit::findingsIn(&host);
        // Exactly one finding is expected for a cut text, so reporting the same widget twice fails
        // too.
        QVERIFY2(found.size() == (cut ? 1 : 0), qPrintable(found.join(u'\n')));
        // The finding must open with the class name of the widget made, which shows that it blames
        // that widget and not the host.
        if (cut)
            QVERIFY2(found.first().startsWith(QString::fromLatin1(made->metaObject()->className())),
                     qPrintable(found.first()));
    }

    void aWindowPastTheScreensEdgeOrTooNarrowForItsTitleIsFound()
    {
        // The available area leaves out what the desktop reserves, such as a taskbar, so the first
        // position is one where the window fits.
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QWidget window;
        window.setWindowTitle(QStringLiteral("Import finished"));
        window.setGeometry(free.x() + 20, free.y() + 20, 400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(LayoutAudit::findingsIn(&window).isEmpty(), qPrintable(LayoutAudit::findingsIn(&window).join(u'\n')));

        // QRect::right() is the last column inside the area, so 101 of the window's 400 pixels
        // stay on the screen and 299 lie past its edge.
        window.setGeometry(free.right() - 100, free.y() + 20, 400, 200);
        // The window system may apply a move later, so the audit waits until the new position is
        // reported.
        QTRY_VERIFY(window.geometry().x() == free.right() - 100);
        QStringList found = LayoutAudit::findingsIn(&window);
        QVERIFY2(found.size() == 1 && found.first().contains(QStringLiteral("past the screen's edge")),
                 qPrintable(found.join(u'\n')));

        // Back at the first position, so the width is the only thing wrong and a single finding
        // can be expected.
        window.setGeometry(free.x() + 20, free.y() + 20, 120, 200);
        QTRY_VERIFY(window.width() == 120);
        found = LayoutAudit::findingsIn(&window);
        QVERIFY2(found.size() == 1 && found.first().contains(QStringLiteral("too narrow for its title")),
                 qPrintable(found.join(u'\n')));
    }
};

QTEST_MAIN(TestLayoutAudit)
#include "tst_layoutaudit.moc"
