/*
 * Builds a card whose rows are thrown away and remade from the stored settings on each refresh, so
 * no tick is kept in the widget itself. The constructor lays out the fixed heading and close
 * button once, then calls `refresh`, which also runs after the close button, after a change to a
 * setting the card depends on, and after a palette change. Closing writes the dismissed setting
 * first and refreshes second, because the refresh reads visibility back from the settings. Colours
 * are read from the shared palette at each rebuild and each paint.
 */
#include "UI/Onboarding/GettingStartedChecklist.h"

#include "App/Core/ThemePalette.h"
#include "App/Import/GettingStarted.h"
#include "Platform/Prefs.h"
#include "Platform/Setting.h"
#include "UI/AI/AISymbols.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Defaults to false, so the card can show until the close button stores true.
const Setting<bool> kChecklistDismissed{"start.dismissed", false};

// The settings the card shows; any other key leaves it as it is.
bool concernsChecklist(const QString &key)
{
    // Built once, on the first call. The dismissed key is taken from the setting itself, so the
    // name is written in one place only.
    static const QStringList keys{QStringLiteral("aiSetup.everConnected"), QStringLiteral("start.imported"),
                                  QStringLiteral("start.clean"), QStringLiteral("start.research"),
                                  kChecklistDismissed.name()};
    return keys.contains(key);
}

// Which window a row opens, told apart by its title; none for a plain row.
QString windowOfRow(const QString &title)
{
    // The comparison is with the exact row title. If the wording of an item changes without
    // changing here, its row turns into a plain one that opens nothing.
    if (title == u"Connect your AI")
        return QStringLiteral("connect-ai");
    if (title == u"Bring your notes")
        return QStringLiteral("bring-notes");
    return {};
}

} // namespace

GettingStartedChecklist::GettingStartedChecklist(Prefs &prefs, const ThemePalette &palette,
                                                 std::function<void(const QString &)> openWindow, QWidget *parent)
    : QWidget(parent), m_prefs(prefs), m_palette(palette), m_openWindow(std::move(openWindow))
{
    setObjectName(QStringLiteral("gettingStartedChecklist"));
    auto *outer = new QVBoxLayout(this);
    // 8 around the card, 10 inside it.
    outer->setContentsMargins(18, 18, 18, 18);
    m_column = new QVBoxLayout;
    m_column->setSpacing(6);
    outer->addLayout(m_column);
    auto *header = new QHBoxLayout;
    m_heading = new QLabel(QStringLiteral("Getting started"), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(PanelStyle::weighted(PanelStyle::caption(), 1.0, true));
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("hideChecklist"));
    m_close->setFlat(true);
    m_close->setToolTip(QStringLiteral("Hide the checklist"));
    m_close->setAccessibleName(QStringLiteral("Hide the checklist"));
    header->addWidget(m_heading);
    header->addStretch(1);
    header->addWidget(m_close);
    m_column->addLayout(header);
    // The write comes before the refresh, since `refresh` decides from the stored value whether to
    // hide.
    connect(m_close, &QPushButton::clicked, this, [this] {
        kChecklistDismissed.write(m_prefs, true);
        refresh();
    });
    connect(&m_prefs, &Prefs::changed, this, [this](const QString &key) {
        if (concernsChecklist(key))
            refresh();
    });
    refresh();
}

void GettingStartedChecklist::refresh()
{
    // `deleteLater` keeps the old rows alive until control returns to the event loop. A row's own
    // click may lead to a settings change and so to this refresh, and the button must outlive its
    // `clicked` signal.
    for (QWidget *row : std::as_const(m_rows))
        row->deleteLater();
    // Cleared before the visibility test, so a hidden card reports no rows and holds no pointers
    // to widgets about to go.
    m_rows.clear();
    if (!GettingStarted::visible(m_prefs)) {
        hide();
        return;
    }
    const QColor text = themeColour(m_palette.text);
    PanelStyle::recolour(m_heading, themeColour(m_palette.secondary));
    m_close->setIcon(AISymbols::icon(QStringLiteral("xmark"), themeColour(m_palette.secondary), 12));
    for (const GettingStarted::Item &item : GettingStarted::items(m_prefs)) {
        const QColor colour = item.done ? PanelStyle::green() : text;
        const QIcon mark = AISymbols::icon(item.done ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                           colour, 14);
        const QString target = windowOfRow(item.title);
        const QString spoken = item.title + (item.done ? QStringLiteral(": done") : QStringLiteral(": not done"));
        QWidget *row = nullptr;
        if (!target.isEmpty()) {
            auto *button = new QPushButton(mark, item.title, this);
            button->setFlat(true);
            button->setFont(PanelStyle::caption());
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(PanelStyle::textButtonSheet(colour, themeColour(m_palette.accent)));
            // `target` is captured by value because it ends with this loop pass. The callback may
            // be empty, and calling an empty `std::function` throws, hence the test.
            connect(button, &QPushButton::clicked, this, [this, target] {
                if (m_openWindow)
                    m_openWindow(target);
            });
            row = button;
        } else {
            row = new QWidget(this);
            auto *line = new QHBoxLayout(row);
            // The buttons' padding, so every row's mark stands in one column.
            line->setContentsMargins(4, 2, 4, 2);
            line->setSpacing(6);
            auto *icon = new QLabel(row);
            icon->setPixmap(mark.pixmap(14, 14));
            auto *title = new QLabel(item.title, row);
            title->setTextFormat(Qt::PlainText);
            title->setFont(PanelStyle::caption());
            PanelStyle::recolour(title, colour);
            line->addWidget(icon);
            line->addWidget(title, 1);
        }
        // The object name carries the state, so done and open rows can be told apart without
        // reading their icons.
        row->setObjectName(item.done ? QStringLiteral("checklistDone") : QStringLiteral("checklistOpen"));
        row->setAccessibleName(spoken);
        m_column->addWidget(row);
        m_rows << row;
    }
    show();
    update();
}

void GettingStartedChecklist::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(themeColour(m_palette.card));
    // Insets the card by 8 on each side: a widget of 200 by 100 gets a card of 184 by 84. The
    // layout's margin of 18 then leaves 10 inside the card's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(8, 8, -8, -8), 8, 8);
}

void GettingStartedChecklist::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Icons and style sheets hold fixed colours from the last build, so a repaint alone would
    // leave them in the old theme.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
