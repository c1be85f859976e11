/*
 * Builds the small boxes and lines a guided setup step is made of, and refills them in place
 * instead of making them again. Content flows in through the `present` methods, and clicks flow
 * back to the setup controller or, for the help page, to a callback. Nothing here listens to the
 * controller, so the owner has to call `present` when its state changes. Box fills are worked out
 * at each paint, but icons and style sheets have their colours baked in, so the owner also has to
 * call `recolour` after a theme change where a box has one.
 */
#include "UI/ConnectAI/StepBoxes.h"

#include "AI/Setup/TransferText.h"
#include "Platform/KeyFormats.h"
#include "Platform/ProductSite.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/WrappedLabel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

QColor systemRed() { return QColor(0xE5, 0x48, 0x4D); }

QColor boxTint(QColor colour, qreal opacity)
{
    colour.setAlphaF(opacity);
    return colour;
}

// Plain text is forced because a QLabel otherwise guesses the format: a message holding something
// like "<b>" would be read as markup instead of being shown as written.
QLabel *wrappedLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new WrappedLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// The open and closed marks of a disclosure, ahead of its title.
QString disclosed(const QString &title, bool open)
{
    // The mark is part of the text, so the bare title has to be kept elsewhere: "Details" gives "▸
    // Details" closed and "▾ Details" open.
    return (open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title;
}

// The button only changes its own mark; the caller connects `toggled` to show or hide what it
// discloses. It starts unchecked, so the caller has to start with the content hidden too.
QToolButton *disclosure(const QString &title, const QFont &font, QWidget *parent)
{
    auto *toggle = new QToolButton(parent);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setFont(font);
    toggle->setText(disclosed(title, false));
    // A tool button takes focus by Tab alone unless told otherwise; this lets a click focus it as
    // well.
    toggle->setFocusPolicy(Qt::StrongFocus);
    // `title` is captured by value because the lambda outlives this call, and each text is built
    // from the bare title so that marks don't pile up.
    QObject::connect(toggle, &QToolButton::toggled, toggle,
                     [toggle, title](bool open) { toggle->setText(disclosed(title, open)); });
    return toggle;
}

} // namespace

// Paints through the application-wide pixmap cache, so boxes of the same size, radius, colour and
// pixel ratio share one picture. The rectangle's position isn't in the key; it only decides where
// the picture goes.
void fillRounded(QPainter &painter, const QRect &rect, qreal radius, const QColor &colour)
{
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Everything that changes the picture has to be in this key, or a box would be drawn with
    // another's look. The prefix keeps it apart from other users of the same cache.
    const QString key = QStringLiteral("velt.roundedFill:%1:%2:%3:%4:%5")
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(radius)
                            .arg(colour.rgba())
                            .arg(ratio);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        // The picture is made in device pixels but drawn in logical ones: a 300 by 80 box at ratio
        // 2 gets 600 by 160 pixels, and a radius of 10 covers 20 of them. Without the ratio set on
        // it, the shape would fill only a quarter of the picture.
        picture = QPixmap(rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(rect.size())), radius, radius);
        // Painting has to end before the cache takes its copy, as a pixmap shouldn't be shared
        // while a painter is active on it.
        p.end();
        // The cache may refuse a picture too large for it. The local one is still drawn below, so
        // only the reuse is lost.
        QPixmapCache::insert(key, picture);
    }
    painter.drawPixmap(rect.topLeft(), picture);
}

QColor themeColour(quint32 rgb, qreal opacity)
{
    QColor colour = QColor::fromRgb(QRgb(rgb));
    colour.setAlphaF(opacity);
    return colour;
}

// Restyles an existing accent button without replacing it, so its connections, text and focus
// stay. Only the style sheet is carried over.
void recolourAccent(QPushButton *button, const ThemePalette &palette)
{
    // A throwaway button is made from the current palette just to read its style sheet. It has no
    // parent to delete it, so the unique_ptr does.
    const std::unique_ptr<QPushButton> drawn(PanelStyle::accentButton(QString(), palette, nullptr));
    button->setStyleSheet(drawn->styleSheet());
}

// ---- SymbolLine ----

SymbolLine::SymbolLine(const QString &symbol, const QFont &font, QWidget *parent) : QWidget(parent), m_symbol(symbol)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    m_text = wrappedLabel(QString(), font, this);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Top alignment keeps the icon beside the first line when the text wraps onto several.
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    // This draws the icon for the first time and reads the text label's font, so it has to come
    // after both labels are made. `palette()` here is the widget's own Qt palette, not the
    // theme's.
    setColour(palette().color(QPalette::WindowText));
}

void SymbolLine::setText(const QString &text) { m_text->setText(text); }
QString SymbolLine::text() const { return m_text->text(); }

void SymbolLine::setColour(const QColor &colour)
{
    // Owners can recolour freely: an unchanged colour costs neither a new pixmap nor a restyle.
    if (colour == m_colour)
        return;
    m_colour = colour;
    // The icon is sized by the text's line height, so it follows whatever font the line was given.
    const int size = QFontMetrics(m_text->font()).height();
    m_icon->setPixmap(AISymbols::pixmap(m_symbol, colour, size, devicePixelRatioF()));
    PanelStyle::recolour(m_text, colour);
}

// ---- StepBox ----

StepBox::StepBox(std::function<QColor()> fill, QWidget *parent) : QFrame(parent), m_fill(std::move(fill))
{
    // Derived boxes add their content to this column, which keeps it 12 pixels clear of the
    // rounded edge.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(12, 12, 12, 12);
}

void StepBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // `m_fill` is asked at every paint, so a palette that changes in place shows at the next
    // repaint without the box being told. Whatever the function refers to therefore has to outlive
    // the box.
    fillRounded(p, rect(), 10, m_fill());
}

// ---- APIKeyExplainerView ----

APIKeyExplainerView::APIKeyExplainerView(const ConnectHelp::Explainer &explainer, const ThemePalette &palette,
                                         QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("apiKeyExplainer"));
    // The fixed width gives the wrapped texts a known line length, so the height follows from the
    // texts alone.
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = new SymbolLine(QStringLiteral("key"), PanelStyle::font(1.0, true), this);
    title->setText(explainer.title);
    title->setColour(themeColour(palette.text));
    column->addWidget(title);
    column->addWidget(wrappedLabel(explainer.body, PanelStyle::font(1.0), this));
    auto *note = wrappedLabel(explainer.note, PanelStyle::callout(), this);
    PanelStyle::recolour(note, themeColour(palette.secondary));
    column->addWidget(note);
}

// ---- RecommendationBox ----

RecommendationBox::RecommendationBox(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : StepBox([&palette] { return themeColour(palette.card); }, parent), m_setup(setup), m_palette(palette)
{
    // The fill given to StepBox captures the `palette` parameter by reference. As that parameter
    // is itself a reference, the capture refers to the caller's palette and stays valid after the
    // constructor returns, for as long as that palette lives.
    setObjectName(QStringLiteral("recommendationBox"));
    column()->setSpacing(6);
    QFont medium = PanelStyle::callout();
    medium.setWeight(QFont::Medium);
    m_memory = new SymbolLine(QStringLiteral("memorychip"), medium, this);
    m_reason = wrappedLabel(QString(), PanelStyle::callout(), this);
    m_smaller = PanelStyle::linkButton(QString(), palette, this);
    m_smaller->setObjectName(QStringLiteral("useSmallerModel"));
    // The click passes no model along: the controller works out which smaller one to use, and the
    // name on the button is only for show.
    connect(m_smaller, &QPushButton::clicked, this, [this] { m_setup.useSmallerModel(); });
    column()->addWidget(m_memory);
    column()->addWidget(m_reason);
    column()->addWidget(m_smaller, 0, Qt::AlignLeft);
    // The labels and the link have to exist before this, as it colours all three.
    recolour();
}

// Fills the box from a recommendation. The link to a smaller model shows only when the caller asks
// for it, a model was recommended and the help catalog yields a smaller one; if any of these fails
// it is hidden, keeping its old text unseen.
void RecommendationBox::present(const OllamaRecommendation &recommendation, bool showSmaller)
{
    m_memory->setText(QStringLiteral("This device: ") + QString::number(recommendation.memoryGB) +
                      QStringLiteral(" GB of memory, ") + OllamaSetup::gb(recommendation.freeBytes) +
                      QStringLiteral(" free"));
    m_reason->setText(recommendation.reason);
    std::optional<OllamaModelChoice> smaller;
    if (showSmaller && recommendation.model)
        smaller = OllamaSetup::smaller(*recommendation.model, m_setup.help());
    if (smaller) {
        // The catalog's own size text wins, and the byte count is formatted only when that text is
        // empty. A model named "mini" with the size text "2 GB" reads "Use the smaller mini (2 GB)
        // instead".
        const QString size = smaller->sizeText.isEmpty() ? OllamaSetup::gb(smaller->downloadBytes) : smaller->sizeText;
        m_smaller->setText(QStringLiteral("Use the smaller ") + smaller->name + QStringLiteral(" (") + size +
                           QStringLiteral(") instead"));
    }
    m_smaller->setVisible(smaller.has_value());
}

void RecommendationBox::recolour()
{
    m_memory->setColour(themeColour(m_palette.text));
    PanelStyle::recolour(m_reason, themeColour(m_palette.secondary));
    PanelStyle::recolourLinkButton(m_smaller, m_palette);
}

// ---- ClipboardOfferBox ----

ClipboardOfferBox::ClipboardOfferBox(AISetupController &setup, const ThemePalette &palette, QWidget *parent)
    : StepBox([&palette] { return themeColour(palette.accent, 0.14); }, parent), m_setup(setup), m_palette(palette)
{
    setObjectName(QStringLiteral("clipboardOfferBox"));
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    column()->addLayout(row);
    m_icon = new QLabel(this);
    m_text = wrappedLabel(QString(), PanelStyle::font(1.0), this);
    auto *no = new QPushButton(QStringLiteral("No thanks"), this);
    no->setObjectName(QStringLiteral("declineClipboardKey"));
    m_use = PanelStyle::accentButton(QStringLiteral("Use it"), palette, this);
    m_use->setObjectName(QStringLiteral("useClipboardKey"));
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(no);
    row->addWidget(m_use);
    connect(no, &QPushButton::clicked, this, [this] { m_setup.declineClipboardOffer(); });
    connect(m_use, &QPushButton::clicked, this, [this] {
        // The controller may have dropped the key since the box was drawn: then there is nothing to use.
        if (m_setup.offeredKey())
            m_setup.takeClipboardOffer();
    });
    recolour();
}

// Uses only the kind's name and the masked form, so the key itself doesn't enter the label. With
// the article "an" and the kind "Example" it begins "We found an Example key on your clipboard".
QString ClipboardOfferBox::sentence(const AISetupController::ClipboardOffer &offer)
{
    return QStringLiteral("We found ") + AISetupController::article(offer.kindName) + u' ' + offer.kindName +
        QStringLiteral(" key on your clipboard (") + offer.masked + QStringLiteral("). Use it?");
}

// Changes the words only. Neither this nor the two buttons hide the box, so its owner has to do
// that once the offer is gone.
void ClipboardOfferBox::present(const AISetupController::ClipboardOffer &offer) { m_text->setText(sentence(offer)); }

void ClipboardOfferBox::recolour()
{
    // The colour is part of the pixmap, so the icon has to be drawn again for each new accent.
    m_icon->setPixmap(AISymbols::pixmap(QStringLiteral("doc.on.clipboard"), themeColour(m_palette.accent), 18,
                                        devicePixelRatioF()));
    PanelStyle::recolour(m_text, themeColour(m_palette.text));
    recolourAccent(m_use, m_palette);
}

// ---- KeyWarningBox ----

KeyWarningBox::KeyWarningBox(AISetupController &setup, QWidget *parent)
    : StepBox([] { return boxTint(PanelStyle::orange(), 0.12); }, parent), m_setup(setup)
{
    setObjectName(QStringLiteral("keyWarningBox"));
    column()->setSpacing(8);
    m_message = new SymbolLine(QStringLiteral("exclamationmark.triangle.fill"), PanelStyle::font(1.0), this);
    m_message->setColour(PanelStyle::orange().darker(115));
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    // This stretch stays the last item of the row and keeps the buttons to the left; `present`
    // counts on it when it inserts them.
    row->addStretch(1);
    column()->addWidget(m_message);
    column()->addWidget(m_row);
}

// Sets the message each time but remakes the buttons only when the options to switch to have
// changed, so a redraw with the same options keeps the buttons and any focus on them.
void KeyWarningBox::present(const QString &message)
{
    m_message->setText(message);
    const QList<SetupOptionID> switches = m_setup.keySwitch();
    // Done before the early return below, so that an empty list hides the row even when there is
    // nothing to remake.
    m_row->setVisible(!switches.isEmpty());
    if (switches == m_shownSwitches && m_buttons.size() == switches.size())
        return;
    m_shownSwitches = switches;
    // Deleting a widget also takes it out of its layout, so afterwards the row holds just the
    // stretch again.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    auto *row = static_cast<QHBoxLayout *>(m_row->layout());
    for (const SetupOptionID option : switches) {
        auto *button = new QPushButton(QStringLiteral("Use it with ") + KeyFormats::names({option}) +
                                           QStringLiteral(" instead"),
                                       m_row);
        // `option` is captured by value, as each button has to keep its own option after the loop
        // moves on.
        connect(button, &QPushButton::clicked, this, [this, option] { m_setup.switchToKeyOption(option); });
        // Inserts before the closing stretch. With the stretch alone the count is 1 and the first
        // button goes to index 0; the count is then 2 and the second goes to index 1, so the
        // buttons keep the list's order.
        row->insertWidget(row->count() - 1, button);
        m_buttons.append(button);
    }
}

// ---- ProblemBox ----

ProblemBox::ProblemBox(QWidget *parent)
    : StepBox([] { return boxTint(systemRed(), 0.10); }, parent)
{
    setObjectName(QStringLiteral("problemBox"));
    column()->setSpacing(6);
    m_message = new SymbolLine(QStringLiteral("exclamationmark.octagon.fill"), PanelStyle::font(1.0), this);
    m_message->setColour(systemRed().darker(110));
    m_toggle = disclosure(QStringLiteral("Details"), PanelStyle::caption(), this);
    m_toggle->setObjectName(QStringLiteral("problemDetailsToggle"));
    m_details = new QPlainTextEdit(this);
    m_details->setObjectName(QStringLiteral("problemDetails"));
    m_details->setReadOnly(true);
    m_details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::caption().pointSizeF());
    m_details->setFont(mono);
    // A long log scrolls inside the box; the step keeps its buttons in view.
    m_details->setFixedHeight(160);
    // Hidden by hand to match the unchecked toggle, since `toggled` is sent only when the state
    // changes.
    m_details->setVisible(false);
    connect(m_toggle, &QToolButton::toggled, m_details, &QWidget::setVisible);
    column()->addWidget(m_message);
    column()->addWidget(m_toggle, 0, Qt::AlignLeft);
    column()->addWidget(m_details);
}

// Shows the message and, when there are any, the details behind their toggle. Missing and empty
// details count the same. New details arriving while the toggle is open replace the text and leave
// it open.
void ProblemBox::present(const AISetupProblem &problem)
{
    m_message->setText(problem.message);
    const bool hasDetails = problem.details && !problem.details->isEmpty();
    m_toggle->setVisible(hasDetails);
    if (!hasDetails) {
        // Hiding the toggle doesn't hide the text under it; unchecking it does, through the
        // `toggled` connection. Forgetting the shown details makes the same ones be filled in
        // afresh if they come back.
        m_toggle->setChecked(false);
        m_shownDetails.reset();
        return;
    }
    // Setting the text again would lose the reader's scroll position and selection, so unchanged
    // details are left alone. The comparison uses the text as it came, before keys are taken out.
    if (m_shownDetails == problem.details)
        return;
    m_shownDetails = problem.details;
    m_details->setPlainText(KeyFormats::redactKeys(*problem.details));
}

// ---- TransferView ----

TransferView::TransferView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transferView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_bar = new QProgressBar(this);
    // Matches the whole percentages `present` sets.
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(420);
    m_caption = wrappedLabel(QString(), PanelStyle::caption(), this);
    // A palette role rather than a fixed colour, so the caption follows the widget's palette
    // without a recolour step.
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_bar);
    column->addWidget(m_caption);
}

void TransferView::present(const AISetupController::Transfer &transfer)
{
    m_bar->setValue(TransferText::percent(transfer.fraction));
    m_caption->setText(TransferText::caption(transfer));
}

QString TransferView::caption() const { return m_caption->text(); }

// ---- TroubleView ----

TroubleView::TroubleView(const ThemePalette &palette, std::function<void(const QString &)> openHelp, QWidget *parent)
    : QWidget(parent), m_palette(palette), m_openHelp(std::move(openHelp))
{
    setObjectName(QStringLiteral("troubleView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QFont medium = PanelStyle::callout();
    medium.setWeight(QFont::Medium);
    m_toggle = disclosure(QStringLiteral("Having trouble?"), medium, this);
    m_toggle->setObjectName(QStringLiteral("troubleToggle"));
    m_content = new QWidget(this);
    m_content->setVisible(false);
    auto *items = new QVBoxLayout(m_content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(10);
    // Clicks and `setOpen` both arrive here. A stale list is rebuilt before it is shown, so the
    // previous step's troubles don't appear first.
    connect(m_toggle, &QToolButton::toggled, this, [this](bool open) {
        if (open && m_stale)
            rebuild();
        m_content->setVisible(open);
    });
    column->addWidget(m_toggle, 0, Qt::AlignLeft);
    column->addWidget(m_content);
    recolour();
}

void TroubleView::present(const Contents &contents)
{
    // Equal contents need no work when they are already waiting to be built or already stand in
    // the list. Contents that yield no items pass this check while the view is open, and end in
    // the same empty list.
    if (contents == m_contents && (m_stale || m_content->layout()->count() > 0))
        return;
    m_contents = contents;
    // Every step brings its own troubles and starts closed: the list is made when it is opened, so stepping
    // through costs no widgets nobody sees.
    m_stale = true;
    // An open view gets no further `toggled` signal, so it has to be rebuilt at once.
    if (isOpen())
        rebuild();
}

void TroubleView::setOpen(bool open) { m_toggle->setChecked(open); }
bool TroubleView::isOpen() const { return m_toggle->isChecked(); }

void TroubleView::recolour()
{
    m_toggle->setIcon(AISymbols::icon(QStringLiteral("lifepreserver"), themeColour(m_palette.text)));
    // The link exists only after a rebuild whose contents named a help page.
    if (m_moreButton)
        PanelStyle::recolourLinkButton(m_moreButton, m_palette);
}

// Empties the list and makes it again from `m_contents`: the step's own troubles first, then the
// general ones under their heading, then the link to the help page. Parts without content leave no
// heading or gap.
void TroubleView::rebuild()
{
    m_stale = false;
    QLayout *items = m_content->layout();
    // `takeAt` hands over the layout item only, and deleting that item would leave its widget
    // behind as a visible child of `m_content`. Both are deleted, the widget first because it is
    // reached through the item.
    while (QLayoutItem *item = items->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QFont bold = PanelStyle::weighted(PanelStyle::callout(), 1.0, true);
    const auto addItem = [this, items, &bold](const ConnectHelp::Trouble &trouble) {
        auto *item = new QWidget(m_content);
        auto *pair = new QVBoxLayout(item);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(2);
        pair->addWidget(wrappedLabel(trouble.problem, bold, item));
        auto *fix = wrappedLabel(trouble.fix, PanelStyle::callout(), item);
        fix->setForegroundRole(QPalette::PlaceholderText);
        pair->addWidget(fix);
        items->addWidget(item);
    };
    for (const ConnectHelp::Trouble &trouble : m_contents.step)
        addItem(trouble);
    if (!m_contents.general.isEmpty()) {
        auto *heading = wrappedLabel(QStringLiteral("Anything else"),
                                     PanelStyle::weighted(PanelStyle::caption(), 1.0, true), m_content);
        heading->setForegroundRole(QPalette::PlaceholderText);
        heading->setContentsMargins(0, 4, 0, 0);
        items->addWidget(heading);
        for (const ConnectHelp::Trouble &trouble : m_contents.general)
            addItem(trouble);
    }
    if (m_contents.more) {
        const auto [name, page] = *m_contents.more;
        m_moreButton = PanelStyle::linkButton(QStringLiteral("More help with ") + name + QStringLiteral(" on ") +
                                                  ProductSite::host(),
                                              m_palette, m_content);
        m_moreButton->setObjectName(QStringLiteral("moreHelp"));
        // The page is copied into the lambda, so the link keeps its target even after `m_contents`
        // is replaced.
        connect(m_moreButton, &QPushButton::clicked, this, [this, page] { m_openHelp(page); });
        items->addWidget(m_moreButton);
    }
}
