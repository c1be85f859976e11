/*
 * Finds text that does not fit where it is shown and reports each case as a sentence. findings()
 * settles pending layouts and hands the visible top-level windows, tooltips aside, to
 * findingsIn(), which judges the window's own place and title and then its text widgets. A widget
 * is checked for cut text by the rules of its kind, and for running past its parent only when
 * nothing was cut. With VELT_LAYOUT_AUDIT set, auditOnSignal() runs the same audit on SIGUSR1,
 * using a socket pair to carry the signal into the event loop.
 */
#include "UI/LayoutAudit.h"

#include "UI/ElidedLabel.h"
#include "UI/TitleBar.h"
#include "UI/UILog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Text measured and text laid out can round a pixel apart.
constexpr int kSlack = 1;

// The class name, with the object name when there is one, as in QLabel#title.
QString auditNamed(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += u'#' + widget->objectName();
    return name;
}

QString auditQuoted(QString text)
{
    text.replace(u'\n', u' ');
    // Keeps a finding to one short line: text of 71 characters becomes its first 69 and an
    // ellipsis, 70 in all.
    if (text.size() > 70)
        text = text.left(69) + u'…';
    return u'"' + text + u'"';
}

// The text a button shows: its mnemonic's marker is not drawn.
QString shownText(QString text)
{
    // A doubled marker stands for a real "&", so it is set aside while the single ones are
    // dropped: "Save && &Quit" becomes "Save & Quit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}

// Gives nothing when the text fits. With the slack of 1, text needing 101 px in 100 passes and
// text needing 102 is reported.
std::optional<QString> auditCut(const QWidget *widget, const QString &text, int needs, int has, const char *way = "wide")
{
    if (needs <= has + kSlack)
        return std::nullopt;
    return QStringLiteral("%1 %2 is cut: it needs %3 px %4 and has %5")
        .arg(auditNamed(widget), auditQuoted(text))
        .arg(needs)
        .arg(QString::fromLatin1(way))
        .arg(has);
}

std::optional<QString> labelFinding(const QLabel *label)
{
    if (label->text().isEmpty())
        return std::nullopt;
    // This plain form is only for quoting in the message; apart from elided labels, the measuring
    // below uses the label's own size hints, which take account of its formatting.
    const QString text = label->textFormat() == Qt::PlainText ? label->text()
                                                              : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    if (const auto *elided = dynamic_cast<const ElidedLabel *>(label)) {
        // Its whole text is at hand in its tooltip: an elided line is how it is meant to be read.
        if (label->text() != elided->fullText() && label->toolTip().isEmpty())
            return auditCut(label, elided->fullText(), label->fontMetrics().horizontalAdvance(elided->fullText()),
                       label->contentsRect().width());
        return std::nullopt;
    }
    if (label->wordWrap()) {
        // The longest word can't wrap; every line must fit under the one before.
        if (auto word = auditCut(label, text, label->minimumSizeHint().width(), label->width()))
            return word;
        // Asks how high the wrapped text gets at the present width: three lines of 16 px need 48,
        // so a label 32 high would be reported.
        return auditCut(label, text, label->heightForWidth(label->width()), label->height(), "high");
    }
    // An unwrapped label has to fit in both directions. Width is tried first, so a label short of
    // both is reported once, for its width.
    const QSize needs = label->sizeHint();
    if (auto across = auditCut(label, text, needs.width(), label->width()))
        return across;
    return auditCut(label, text, needs.height(), label->height(), "high");
}

// The style's focus ring, drawn as it is once the button has the keyboard: where it falls on the letters, drawn
// in the button's own fill, it takes their ends away.
std::optional<QString> ringFinding(QPushButton *push, const QStyleOptionButton &button, const QRect &letters)
{
    // The focus state is set on a copy of the option, so the ring can be judged without moving the
    // real keyboard focus.
    QStyleOptionButton focused = button;
    focused.state |= QStyle::State_HasFocus;
    QStyleOptionFocusRect ring;
    // Copies the part common to all style options, such as state and palette; the ring's own
    // rectangle is set right after.
    ring.QStyleOption::operator=(focused);
    ring.rect = push->style()->subElementRect(QStyle::SE_PushButtonFocusRect, &focused, push);
    QImage ink(push->size(), QImage::Format_ARGB32_Premultiplied);
    // On a transparent image, whatever has some opacity afterwards was drawn by the ring.
    ink.fill(Qt::transparent);
    {
        // The block ends the painter before the pixels are read.
        QPainter painter(&ink);
        push->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &ring, &painter, push);
    }
    // Clipping to the image keeps the pixel reads below within its bounds.
    const QRect over = letters.intersected(ink.rect());
    // Stops at the first pixel more than half opaque, so faint smoothed edges do not count. The
    // letters are given as one bounding rectangle, so a ring pixel in a gap between two letters
    // counts as well.
    for (int y = over.top(); y <= over.bottom(); ++y)
        for (int x = over.left(); x <= over.right(); ++x)
            if (qAlpha(ink.pixel(x, y)) > 128)
                return QStringLiteral("%1 %2 is cut: its focus ring is drawn over its letters at %3,%4")
                    .arg(auditNamed(push), auditQuoted(push->text()))
                    .arg(x)
                    .arg(y);
    return std::nullopt;
}

// The icon's width and a gap of 4: a 16 px icon takes 20, and no icon takes nothing.
int iconRoom(const QIcon &icon, QSize size) { return icon.isNull() ? 0 : size.width() + 4; }

// Each kind of button is measured against the room its own style leaves for the label. Buttons
// without text have nothing to cut.
std::optional<QString> buttonFinding(QAbstractButton *button)
{
    const QString text = shownText(button->text());
    if (text.isEmpty())
        return std::nullopt;
    const QFontMetrics metrics = button->fontMetrics();
    if (auto *push = qobject_cast<QPushButton *>(button)) {
        // The room the style leaves the label in the button's present state: a frame drawn only with the
        // keyboard's focus takes from it.
        QStyleOptionButton option;
        // QPushButton's own initStyleOption() is protected, so the option is filled by hand. Flags
        // that change the frame or the contents must be repeated here, or the style would answer
        // for a different button.
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDown())
            option.state |= QStyle::State_Sunken;
        const QRect room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        const int menu = push->menu() ? push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &option, push) : 0;
        // The menu arrow shares the contents rectangle with the label, so its width is counted as
        // needed: 60 px of text, a 16 px icon and a 12 px arrow need 60 + 20 + 12 = 92.
        const int needs = metrics.horizontalAdvance(text) + iconRoom(push->icon(), push->iconSize()) + menu;
        if (auto across = auditCut(push, text, needs, room.width()))
            return across;
        // A button drawn by a style sheet draws the style's focus frame over its contents; the style alone
        // marks the focus around them.
        const bool sheetDrawn = push->style()->inherits("QStyleSheetStyle");
        // Only buttons reached by Tab are tried. An icon or a menu arrow would move the label away
        // from the centre, and the position worked out below would no longer hold.
        if (sheetDrawn && (push->focusPolicy() & Qt::TabFocus) && push->icon().isNull() && !push->menu()) {
            // The letters' ink, centred in the room as the style draws the label.
            const QRect ink = metrics.tightBoundingRect(text);
            // In a room starting at x 10 and 100 wide, text of 60 px starts at 10 + 40 / 2 = 30.
            const int left = room.x() + (room.width() - metrics.horizontalAdvance(text)) / 2;
            // The ink rectangle is relative to the baseline, so the baseline is what is needed: a
            // room at y 4, 20 high, with a line height of 16 and an ascent of 12, gives 4 + 2 + 12
            // = 18.
            const int baseline = room.y() + (room.height() - metrics.height()) / 2 + metrics.ascent();
            return ringFinding(push, option, ink.translated(left, baseline));
        }
        return std::nullopt;
    }
    if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const bool box = qobject_cast<QCheckBox *>(button);
        // The contents rectangle leaves out the indicator, so only the label and an icon have to
        // fit in it.
        const QRect room = button->style()->subElementRect(
            box ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, button);
        return auditCut(button, text, metrics.horizontalAdvance(text) + iconRoom(button->icon(), button->iconSize()),
                   room.width());
    }
    if (auto *tool = qobject_cast<QToolButton *>(button)) {
        // "Follow style" names no look of its own, so the style is asked for the real one before
        // it is compared.
        Qt::ToolButtonStyle style = tool->toolButtonStyle();
        if (style == Qt::ToolButtonFollowStyle)
            style = Qt::ToolButtonStyle(tool->style()->styleHint(QStyle::SH_ToolButtonStyle, nullptr, tool));
        // With an icon alone showing, the text is not drawn. Without an icon the button falls back
        // to its text, which is then checked.
        if (style == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return std::nullopt;
        // Narrower than it asks, the button elides its text.
        return auditCut(tool, text, tool->sizeHint().width(), tool->width());
    }
    // Buttons that draw themselves lay out their own text.
    return std::nullopt;
}

std::optional<QString> comboFinding(const QComboBox *combo)
{
    // An editable combo box shows its text in a line edit, which findingsIn() meets as a widget of
    // its own.
    if (combo->isEditable() || combo->currentText().isEmpty())
        return std::nullopt;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    option.frame = combo->hasFrame();
    // The edit field is the room left once the frame and the drop-down arrow are taken off.
    const QRect room =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn a pixel in from each side of the field.
    return auditCut(combo, combo->currentText(),
               combo->fontMetrics().horizontalAdvance(combo->currentText()) +
                   iconRoom(option.currentIcon, option.iconSize) + 2,
               room.width());
}

std::optional<QString> lineEditFinding(QLineEdit *field)
{
    // What the user typed scrolls; the placeholder that says what to type is elided.
    if (!field->text().isEmpty() || field->placeholderText().isEmpty())
        return std::nullopt;
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    // The style takes this width off the contents rectangle, so a field without a frame has to
    // pass 0.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field)
                               .marginsRemoved(field->textMargins());
    // The field keeps two pixels on each side of its text.
    return auditCut(field, field->placeholderText(), field->fontMetrics().horizontalAdvance(field->placeholderText()) + 4,
               contents.width());
}

// Nothing comes back both for text that fits and for a widget of another kind.
std::optional<QString> textFinding(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return labelFinding(label);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return buttonFinding(button);
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return comboFinding(combo);
    if (auto *field = qobject_cast<QLineEdit *>(widget))
        return lineEditFinding(field);
    return std::nullopt;
}

// Must name the same kinds as textFinding(): findingsIn() skips whatever is not listed here, so a
// kind added only there would go unchecked.
bool showsText(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QAbstractButton *>(widget) ||
           qobject_cast<const QComboBox *>(widget) || qobject_cast<const QLineEdit *>(widget);
}

// A text widget that its parent's edge cuts: laid out wider than the parent, or placed past it. A scroll area's
// content is meant to run past what shows.
std::optional<QString> overflowFinding(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget();
    // A scroll area's content has the viewport as its parent, and the scroll area is the parent of
    // that, hence the look one level higher.
    if (!parent || widget->isWindow() || qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()))
        return std::nullopt;
    // Grown by the slack on each side, so a widget at x -1 passes and one at -2 is reported.
    const QRect inside = parent->rect().adjusted(-kSlack, -kSlack, kSlack, kSlack);
    if (inside.contains(widget->geometry()))
        return std::nullopt;
    const QRect g = widget->geometry();
    return QStringLiteral("%1 runs past the edge of %2: it stands at %3,%4 %5×%6 in %7×%8")
        .arg(auditNamed(widget), auditNamed(parent))
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height())
        .arg(parent->width())
        .arg(parent->height());
}

QStringList windowFindings(QWidget *window)
{
    QStringList found;
    const QString title = window->windowTitle().isEmpty() ? auditNamed(window) : auditQuoted(window->windowTitle());
    if (const QScreen *screen = window->screen()) {
        // The available area leaves out space the desktop keeps for panels where the platform
        // reports it, and the frame includes the window's decorations.
        const QRect free = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        if (!free.contains(frame))
            found << QStringLiteral("The window %1 runs past the screen's edge: it stands at %2,%3 %4×%5 on %6×%7 at %8,%9")
                         .arg(title)
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height())
                         .arg(free.width())
                         .arg(free.height())
                         .arg(free.x())
                         .arg(free.y());
    }
    const Qt::WindowType type = window->windowType();
    // Popups and frameless windows are left out, as they get no title bar from the window system.
    const bool titled = (type == Qt::Window || type == Qt::Dialog) &&
                        !window->windowFlags().testFlag(Qt::FramelessWindowHint);
    if (titled && !window->windowTitle().isEmpty()) {
        const int needs = TitleBar::widthFor(window->windowTitle());
        if (window->width() < needs)
            found << QStringLiteral("The window %1 is too narrow for its title in a title bar: it needs %2 px and has %3")
                         .arg(title)
                         .arg(needs)
                         .arg(window->width());
    }
    return found;
}

// Global because a signal handler is given no context of its own. The handler writes to end 1 and
// the event loop reads from end 0.
int g_auditPipe[2] = {-1, -1};

// May interrupt the program at any point, so it does nothing but write(), which is allowed in a
// signal handler. The audit itself allocates and draws, and has to wait for the event loop.
void onAuditSignal(int)
{
    const char byte = 1;
    (void)::write(g_auditPipe[1], &byte, 1);
}

} // namespace

namespace LayoutAudit {

QStringList findingsIn(QWidget *window)
{
    QStringList found = windowFindings(window);
    const QString where = window->windowTitle().isEmpty() ? auditNamed(window) : auditQuoted(window->windowTitle());
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // findChildren() also returns widgets of dialogs and popups owned by this window. Those
        // are left to the run for their own window, which keeps them from being reported twice.
        if (widget->window() != window || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0 ||
            !showsText(widget))
            continue;
        // Scrolled out of sight or under another widget entirely: nothing of it shows to be cut.
        if (widget->visibleRegion().isEmpty())
            continue;
        // At most one finding for a widget: text that is cut is reported ahead of a widget that
        // runs past its parent.
        if (std::optional<QString> text = textFinding(widget))
            found << *text + QStringLiteral(" (in %1)").arg(where);
        else if (std::optional<QString> over = overflowFinding(widget))
            found << *over + QStringLiteral(" (in %1)").arg(where);
    }
    return found;
}

QStringList findings()
{
    // A layout asked for and not yet done would be judged as it was.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList found;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() != Qt::ToolTip)
            found << findingsIn(window);
    return found;
}

// Does nothing unless the variable is set and not empty. It needs the application object to exist,
// as the notifier belongs to it.
void auditOnSignal()
{
    if (qEnvironmentVariableIsEmpty("VELT_LAYOUT_AUDIT"))
        return;
    // Close-on-exec keeps programs started from this one from inheriting the two ends.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_auditPipe) != 0) {
        qCWarning(lcUI) << "The layout audit could not listen for its signal:" << strerror(errno);
        return;
    }
    auto *notifier = new QSocketNotifier(g_auditPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        static int audits = 0;
        // Takes one byte for each run, so two bytes waiting wake the notifier twice and give two
        // audits.
        char byte;
        (void)::read(g_auditPipe[0], &byte, 1);
        const QStringList found = findings();
        for (const QString &finding : found)
            qCWarning(lcUI).noquote() << "Layout audit:" << finding;
        // Written after the findings and even when there are none, so whoever sent the signal can
        // tell that this audit has finished; the number tells one run from the next.
        qCWarning(lcUI).noquote() << QStringLiteral("Layout audit %1: %2 findings").arg(++audits).arg(found.size());
    });
    // The handler is installed last, once the socket pair and its notifier are ready to receive
    // what it writes.
    struct sigaction action = {};
    action.sa_handler = onAuditSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted go on after the signal instead of failing with EINTR in
    // unrelated code.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
}

} // namespace LayoutAudit
