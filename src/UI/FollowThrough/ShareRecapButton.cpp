/*
 * Offers a recap of a page for sharing and shows exactly what would be published before it goes
 * out. The button widget reads the sharer once, when it is built, and shows either the existing
 * link with its expiry or a button whose click calls offer. The sheet works on its own copy of the
 * sharer's preview, in which the user can change the number of days, and passes that copy to
 * share. Both leave the sharing itself to RecapSharer.
 */
#include "UI/FollowThrough/ShareRecapButton.h"

#include "AI/Panel/SafeLinks.h"
#include "App/Core/ThemePalette.h"
#include "Markdown/PanelMarkdown.h"
#include "Platform/RelativeDate.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

const QString &ShareRecapButton::help()
{
    static const QString text = QStringLiteral("A page anyone with the link can read: you see exactly what it shows first");
    return text;
}

// Nothing here listens to the sharer, so a change of its state shows only when the widget is built
// again.
ShareRecapButton::ShareRecapButton(RecapSharer &sharer, const QString &pageID, const ThemePalette &palette,
                                   QWidget *parent)
    : QWidget(parent), m_sharer(sharer), m_pageID(pageID)
{
    setObjectName(QStringLiteral("shareRecap"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    const QColor secondary = PanelStyle::colour(palette.secondary);
    using Kind = RecapSharer::State::Kind;

    // A recap that is already shared gets the link controls instead of the share button. m_copy
    // and m_delete are assigned only in this branch, m_share only in the other.
    if (const std::optional<SharedRecap> record = sharer.shared(pageID)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *symbol = new QLabel(this);
        symbol->setPixmap(AISymbols::pixmap(QStringLiteral("link"), PanelStyle::colour(palette.text), 12, devicePixelRatioF()));
        row->addWidget(symbol);
        row->addWidget(PanelStyle::label(QStringLiteral("Recap shared"), PanelStyle::caption(), {}, this));
        m_copy = PanelStyle::linkButton(QStringLiteral("Copy Link"), palette, this);
        m_delete = PanelStyle::linkButton(QStringLiteral("Delete Link"), palette, this);
        row->addWidget(m_copy);
        row->addWidget(m_delete);
        row->addStretch(1);
        stack->addLayout(row);
        stack->addWidget(PanelStyle::label(QStringLiteral("Expires ") + RelativeDate::dayMonthYear(record->expiresAt),
                              PanelStyle::font(0.75), secondary, this));
        // The sharer is the context and the page id is copied, so neither handler touches this
        // widget, even if the call leads to its being replaced.
        connect(m_copy, &QPushButton::clicked, &sharer, [&sharer, pageID] { sharer.copyLink(pageID); });
        connect(m_delete, &QPushButton::clicked, &sharer, [&sharer, pageID] { sharer.deleteLink(pageID); });
    } else {
        m_share = new QPushButton(this);
        m_share->setObjectName(QStringLiteral("shareRecapButton"));
        m_share->setToolTip(help());
        m_share->setFont(PanelStyle::caption());
        if (sharer.state().is(Kind::sharing, pageID)) {
            auto *inside = new QHBoxLayout(m_share);
            inside->setContentsMargins(8, 0, 8, 0);
            inside->setSpacing(4);
            auto *spinner = new QProgressBar(m_share);
            // A range from 0 to 0 turns the progress bar into a busy indicator with no percentage.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(16, 6);
            inside->addWidget(spinner);
            inside->addWidget(PanelStyle::label(QStringLiteral("Sharing…"), PanelStyle::caption(), {}, m_share));
            // A push button works out its size from its own text and icon and takes no account of
            // a layout placed inside it. Without this minimum the spinner and label could be cut
            // off.
            m_share->setMinimumWidth(inside->sizeHint().width());
            // The button has no text of its own in this state, so a screen reader needs the name
            // set here.
            m_share->setAccessibleName(QStringLiteral("Sharing…"));
        } else {
            m_share->setText(QStringLiteral("Share Recap…"));
            m_share->setIcon(AISymbols::icon(QStringLiteral("square.and.arrow.up"), PanelStyle::colour(palette.text)));
        }
        connect(m_share, &QPushButton::clicked, this, &ShareRecapButton::offer);
        auto *row = new QHBoxLayout;
        row->addWidget(m_share);
        row->addStretch(1);
        stack->addLayout(row);
    }
    // This comes after both branches, so a failure is shown whether or not the page has a link,
    // but only on the page it belongs to.
    if (sharer.state().is(Kind::failed, pageID))
        stack->addWidget(PanelStyle::label(sharer.state().message, PanelStyle::caption(), PanelStyle::orange(), this));
}

void ShareRecapButton::offer() { m_sharer.offer(m_pageID); }

// The numbers serve both as the captions of the sheet's buttons and as their ids in the button
// group.
const QList<int> &ShareRecapSheet::dayChoices()
{
    static const QList<int> days{7, 30, 90};
    return days;
}

// Joins only the parts that are present, so a missing owner or due date leaves no stray separator:
// "Send quote" with no owner and due "Friday" becomes "☐ Send quote · Friday".
QString ShareRecapSheet::stepLine(const RecapPayload::NextStep &step)
{
    QStringList parts{step.text};
    if (step.owner)
        parts.append(*step.owner);
    if (step.due)
        parts.append(*step.due);
    return QStringLiteral("\u2610 ") + parts.join(QStringLiteral(" \u00B7 "));
}

// Copies the preview, so later changes in the sharer do not alter what the user is looking at. If
// there is no preview, the sheet is built from a default one.
ShareRecapSheet::ShareRecapSheet(RecapSharer &sharer, const ThemePalette &palette, QWidget *parent)
    : QDialog(parent), m_sharer(sharer), m_preview(sharer.previewing().value_or(RecapSharer::Preview{}))
{
    setObjectName(QStringLiteral("shareRecapSheet"));
    setWindowTitle(QStringLiteral("Share Recap"));
    // Blocks only the window the sheet belongs to, not the other windows of the application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    const QColor secondary = PanelStyle::colour(palette.secondary);
    const RecapPayload &recap = m_preview.payload;
    const QFont base = font();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    stack->addWidget(PanelStyle::label(QStringLiteral("Share a recap of \u201C") + recap.title + QStringLiteral("\u201D?"),
                          PanelStyle::weighted(base, 1.15, true), {}, this));
    stack->addWidget(PanelStyle::label(QStringLiteral("Anyone with the link can read this recap. Nothing else from your notes goes "
                                         "with it."),
                          PanelStyle::callout(), secondary, this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("recapBox"));
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(220);
    scroll->setMaximumHeight(360);
    scroll->setFrameShape(QFrame::NoFrame);
    QColor fill = secondary;
    fill.setAlphaF(0.08);
    m_box = new QWidget;
    m_box->setObjectName(QStringLiteral("recapBoxContent"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    // The colour is written with its alpha, as the 8 percent tint would otherwise turn opaque. The
    // selector names this one widget, so the labels inside do not get the background too.
    m_box->setStyleSheet(QStringLiteral("QWidget#recapBoxContent { background: %1; border-radius: 8px; }")
                             .arg(fill.name(QColor::HexArgb)));
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(m_box);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    const QFont semibold = PanelStyle::weighted(PanelStyle::callout(), 1.0, true);
    // The template label, attendees, summary and next steps are each left out when they are
    // missing, so the box has no empty headings.
    if (recap.templateLabel)
        rows->addWidget(PanelStyle::label(recap.templateLabel->toUpper(), PanelStyle::weighted(PanelStyle::font(0.75), 1.0, true), secondary, m_box));
    rows->addWidget(PanelStyle::label(recap.title, PanelStyle::weighted(base, 1.0, true), {}, m_box));
    if (!recap.attendees.isEmpty())
        rows->addWidget(PanelStyle::label(QStringLiteral("With ") + recap.attendees.join(QStringLiteral(", ")), PanelStyle::caption(),
                             secondary, m_box));
    if (recap.summary)
        rows->addWidget(PanelStyle::label(*recap.summary, PanelStyle::callout(), {}, m_box));
    if (!recap.nextSteps.isEmpty()) {
        rows->addWidget(PanelStyle::label(QStringLiteral("Next steps"), semibold, {}, m_box));
        for (const RecapPayload::NextStep &step : recap.nextSteps)
            rows->addWidget(PanelStyle::label(stepLine(step), PanelStyle::callout(), {}, m_box));
    }
    for (const RecapPayload::Section &section : recap.sections) {
        rows->addWidget(PanelStyle::label(section.heading, semibold, {}, m_box));
        QLabel *markdown = PanelStyle::label(inlineMarkdown(section.markdown), PanelStyle::callout(), {}, m_box, Qt::RichText);
        // Links can be followed by mouse and keyboard, but a QLabel does not open them by itself
        // unless told to. It emits linkActivated, and the handler below decides.
        markdown->setTextInteractionFlags(Qt::TextBrowserInteraction);
        // The clean version is the AI's text: only web and mail links open.
        connect(markdown, &QLabel::linkActivated, this, [](const QString &address) {
            if (SafeLinks::opens(address))
                QDesktopServices::openUrl(QUrl(address));
        });
        rows->addWidget(markdown);
    }
    // The spacer comes on top of the regular row spacing of 8, so it is given as 6 - 8 = -2 to
    // bring the gap above the last line to 6.
    rows->addSpacing(6 - rows->spacing());
    rows->addWidget(PanelStyle::label(QStringLiteral("Made with Velt"), PanelStyle::font(0.75), secondary, m_box));
    // The scroll area stretches its content to fill the view; this takes up the spare height so
    // that a short recap stays at the top.
    rows->addStretch(1);
    // The box was created without a parent, and the scroll area takes ownership of it here, after
    // its layout is in place as QScrollArea requires.
    scroll->setWidget(m_box);
    stack->addWidget(scroll);

    auto *picker = new QHBoxLayout;
    picker->setSpacing(0);
    picker->addWidget(new QLabel(QStringLiteral("The link works for"), this));
    picker->addSpacing(8);
    m_days = new QButtonGroup(this);
    m_days->setExclusive(true);
    for (const int days : dayChoices()) {
        auto *choice = new QPushButton(QString::number(days) + QStringLiteral(" days"), this);
        choice->setCheckable(true);
        choice->setAutoDefault(false);
        // A preset that is not among the choices leaves every button unchecked: with 14 days none
        // is marked, and 14 stays in the payload until the user picks another.
        choice->setChecked(days == recap.expiresInDays);
        m_days->addButton(choice, days);
        picker->addWidget(choice);
    }
    picker->addStretch(1);
    // The id given to addButton is the number of days, so a click writes it straight into the copy
    // that is later shared.
    connect(m_days, &QButtonGroup::idClicked, this, [this](int days) { m_preview.payload.expiresInDays = days; });
    stack->addLayout(picker);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_shareButton = new QPushButton(QStringLiteral("Share and Copy Link"), this);
    m_shareButton->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_shareButton);
    stack->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &ShareRecapSheet::reject);
    connect(m_shareButton, &QPushButton::clicked, this, [this] {
        // The caption changes before the call because the sheet may already be closing by the time
        // share returns.
        m_shareButton->setText(QStringLiteral("Sharing…"));
        // Starting the share drops the preview, which closes the sheet.
        m_sharer.share(m_preview);
    });
}

// Returns null for a number that is not offered: 30 finds the "30 days" button, 14 finds nothing.
QPushButton *ShareRecapSheet::daysButton(int days) const
{
    return qobject_cast<QPushButton *>(m_days->button(days));
}

// Reads the recap back from the labels themselves, in the order the constructor created them,
// which is also their order on screen. Only direct children of the box count, and rich text is
// reduced to plain text so that markup does not appear in the lines.
QStringList ShareRecapSheet::shownLines() const
{
    QStringList out;
    for (const QLabel *label : m_box->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        out.append(label->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                         : label->text());
    return out;
}

// The dialog closes first and the preview is cleared afterwards, so anything that reacts to the
// cleared preview finds the sheet already closed. Cancel, Escape and the window's close button all
// arrive here.
void ShareRecapSheet::reject()
{
    QDialog::reject();
    m_sharer.setPreviewing(std::nullopt);
}
