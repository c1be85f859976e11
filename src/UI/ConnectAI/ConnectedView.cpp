/*
 * Shows the result of a finished setup and offers the ways on from it. The constructor builds
 * every part once, hidden or not, and refresh then decides from the controller's current state
 * which texts and boxes appear. Buttons call the controller and change nothing in the view
 * themselves; the change returns through the controller's signals. Done is the exception: it emits
 * the view's own signal, which ConnectStages::connected turns into closing the window. Colours
 * take a separate path, from a PaletteChange event to recolour.
 */
#include "UI/ConnectAI/ConnectedView.h"

#include "AI/Setup/AISetupController.h"
#include "AI/Setup/SetupWords.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/WrappedLabel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Starts empty, as refresh fills the text in. Plain text means that markup characters in a
// controller's message are shown as they are, not interpreted.
QLabel *centred(const QFont &font, QWidget *parent)
{
    auto *label = new WrappedLabel(QString(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

ConnectedView::ConnectedView(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : QWidget(parent), m_setup(setup), m_palette(palette)
{
    setObjectName(QStringLiteral("connectedView"));
    // The texts wrap within one centred column: a wrapping label centred on its own is given the width of its
    // first words and shows only those.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(30, 30, 30, 30);
    auto *content = new QWidget(this);
    // The width limit works with the stretches of 1, 100 and 1 below. In a 780-wide window the
    // margins leave 720; the content would take nearly all of it but stops at 600, and the
    // remaining 120 is split into about 60 on each side.
    content->setMaximumWidth(600);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);

    // A drawn symbol: a colour emoji needs a font that many desktops lack, and showed as an empty box.
    m_tick = new QLabel(content);
    m_tick->setObjectName(QStringLiteral("connectedTick"));
    m_tick->setAlignment(Qt::AlignHCenter);
    auto *tick = m_tick;
    m_title = centred(PanelStyle::weighted(PanelStyle::font(1.5), 1.0, true), content);
    m_title->setObjectName(QStringLiteral("connectedTitle"));
    m_detail = centred(PanelStyle::font(1.25), content);
    m_detail->setObjectName(QStringLiteral("connectedDetail"));
    m_modelLine = centred(PanelStyle::callout(), content);
    m_modelLine->setObjectName(QStringLiteral("connectedModelLine"));

    // The box gets a function, not a colour, so it can read the card colour again after the theme
    // has changed in place. The lambda refers to the caller's palette, which must outlive the box.
    m_noticeBox = new StepBox([&palette] { return themeColour(palette.card); }, this);
    m_noticeBox->setObjectName(QStringLiteral("connectedNotice"));
    auto *noticeRow = new QHBoxLayout;
    noticeRow->setSpacing(10);
    m_noticeIcon = new QLabel(m_noticeBox);
    m_notice = new WrappedLabel(QString(), m_noticeBox);
    m_notice->setTextFormat(Qt::PlainText);
    noticeRow->addWidget(m_noticeIcon);
    noticeRow->addWidget(m_notice, 1);
    m_noticeBox->column()->addLayout(noticeRow);

    m_warning = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), PanelStyle::font(1.0), this);
    m_warning->setObjectName(QStringLiteral("connectedWarning"));
    // A factor of 115 divides the colour's brightness by 1.15, so a value of 230 would become 200.
    // The orange takes no palette, which is why recolour leaves this line out.
    m_warning->setColour(PanelStyle::orange().darker(115));

    m_clipboard = new StepBox([&palette] { return themeColour(palette.card); }, this);
    m_clipboard->setObjectName(QStringLiteral("clearClipboardOffer"));
    auto *clipboardRow = new QHBoxLayout;
    clipboardRow->setSpacing(10);
    m_clipboardIcon = new QLabel(m_clipboard);
    auto *question = new WrappedLabel(
        QStringLiteral("Your key is still on the clipboard. Clear it so it isn't pasted somewhere by accident?"),
        m_clipboard);
    auto *keep = new QPushButton(QStringLiteral("Keep"), m_clipboard);
    keep->setObjectName(QStringLiteral("keepClipboard"));
    m_clear = PanelStyle::accentButton(QStringLiteral("Clear clipboard"), palette, m_clipboard);
    m_clear->setObjectName(QStringLiteral("clearClipboard"));
    clipboardRow->addWidget(m_clipboardIcon);
    clipboardRow->addWidget(question, 1);
    clipboardRow->addWidget(keep);
    clipboardRow->addWidget(m_clear);
    m_clipboard->column()->addLayout(clipboardRow);
    // Both answers go to the controller, with the flag saying whether to clear. The box is not
    // hidden here; refresh does that once a signal arrives and offerClearClipboard answers false.
    connect(keep, &QPushButton::clicked, this, [this] { m_setup.clearClipboard(false); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_setup.clearClipboard(true); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 6, 0, 0);
    auto *change = new QPushButton(QStringLiteral("Change AI"), this);
    change->setObjectName(QStringLiteral("changeAI"));
    m_newKey = new QPushButton(QStringLiteral("Enter a different key"), this);
    m_newKey->setObjectName(QStringLiteral("enterDifferentKey"));
    m_done = PanelStyle::accentButton(QStringLiteral("Done"), palette, this);
    m_done->setObjectName(QStringLiteral("connectedDone"));
    buttons->addStretch(1);
    buttons->addWidget(change);
    buttons->addWidget(m_newKey);
    buttons->addWidget(m_done);
    buttons->addStretch(1);
    connect(change, &QPushButton::clicked, this, [this] { m_setup.chooseDifferent(); });
    connect(m_newKey, &QPushButton::clicked, this, [this] {
        // Read at the click, since the option may have changed after the view was built. Without
        // an option, or with one that uses no key, the click does nothing.
        const std::optional<SetupOptionID> option = m_setup.optionID();
        if (option && SetupWords::isKeyBased(*option))
            m_setup.startSteps(*option);
    });
    connect(m_done, &QPushButton::clicked, this, &ConnectedView::done);

    // The list order is the order on screen from top to bottom. Adding the parts to this column
    // also makes content their parent, including those created with the view as parent. The casts
    // give the list a single element type.
    for (QWidget *part : {static_cast<QWidget *>(tick), static_cast<QWidget *>(m_title),
                          static_cast<QWidget *>(m_detail), static_cast<QWidget *>(m_modelLine),
                          static_cast<QWidget *>(m_noticeBox), static_cast<QWidget *>(m_warning),
                          static_cast<QWidget *>(m_clipboard)})
        column->addWidget(part);
    column->addLayout(buttons);
    column->addStretch(1);

    // All three signals lead to the same refresh, which reads the whole state anew, so it does not
    // matter in which order they arrive.
    connect(&m_setup, &AISetupController::connectedChanged, this, &ConnectedView::refresh);
    connect(&m_setup, &AISetupController::keyChanged, this, &ConnectedView::refresh);
    connect(&m_setup, &AISetupController::stageChanged, this, &ConnectedView::refresh);
    // Nothing has been signalled yet, so the first colours and texts are set by hand. Both calls
    // use members made above and have to stay at the end.
    recolour();
    refresh();
}

QString ConnectedView::title() const { return m_title->text(); }
QString ConnectedView::detail() const { return m_detail->text(); }

// The controller may have no connected result, for instance when a stage change arrives while this
// view is still alive. The title then falls back to the standard words, the detail is emptied, and
// the notice, the warning and "Enter a different key" are hidden.
void ConnectedView::refresh()
{
    const std::optional<AISetupController::Connected> connected = m_setup.connected();
    m_title->setText(connected ? connected->title : SetupWords::kConnectedTitle);
    m_detail->setText(connected ? connected->detail : QString());
    const std::optional<QString> model = m_setup.modelLine();
    m_modelLine->setText(model.value_or(QString()));
    // Hidden rather than just emptied, so that the column keeps no blank line or spacing for it.
    m_modelLine->setVisible(model.has_value());
    const std::optional<QString> notice = connected ? connected->notice : std::nullopt;
    m_notice->setText(notice.value_or(QString()));
    m_noticeBox->setVisible(notice.has_value());
    const std::optional<QString> warning = connected ? connected->warning : std::nullopt;
    m_warning->setText(warning.value_or(QString()));
    m_warning->setVisible(warning.has_value());
    m_clipboard->setVisible(m_setup.offerClearClipboard());
    // The test for a result comes first, because offersNewKey may be read just when there is one.
    m_newKey->setVisible(connected && connected->offersNewKey);
}

// Pixmaps keep the colours they were drawn with, so the symbols have to be made again for a new
// palette. The two accent buttons are recoloured here for the same reason: they were styled when
// created.
void ConnectedView::recolour()
{
    PanelStyle::recolour(m_detail, themeColour(m_palette.secondary));
    PanelStyle::recolour(m_modelLine, themeColour(m_palette.secondary));
    m_noticeIcon->setPixmap(AISymbols::pixmap(QStringLiteral("arrow.triangle.swap"), themeColour(m_palette.accent), 18,
                                              devicePixelRatioF()));
    m_clipboardIcon->setPixmap(AISymbols::pixmap(QStringLiteral("doc.on.clipboard"), themeColour(m_palette.text), 18,
                                                 devicePixelRatioF()));
    m_tick->setPixmap(AISymbols::pixmap(QStringLiteral("checkmark.circle.fill"), PanelStyle::green(), 56,
                                        devicePixelRatioF()));
    recolourAccent(m_clear, m_palette);
    recolourAccent(m_done, m_palette);
}

// Makes Return finish the setup even when the focus is on the view itself, where
// ConnectAIWizard::showStage may put it, or on a child that lets the key pass. click() takes the
// same route as the mouse, through the done signal.
void ConnectedView::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        m_done->click();
        event->accept();
        return;
    }
    // The base class ignores the key, so Escape travels on to ConnectAIWindow, which closes on it.
    QWidget::keyPressEvent(event);
}

void ConnectedView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes when the wizard sets its palette. recolour touches the children's colours,
    // not the view's own palette, so it does not trigger this event again.
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void ConnectedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Coming back from a minimised state is a spontaneous show, and the focus then stays where the
    // user left it.
    if (!event->spontaneous())
        m_done->setFocus(Qt::OtherFocusReason);
}
