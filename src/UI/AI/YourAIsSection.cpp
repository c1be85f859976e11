#include "UI/AI/YourAIsSection.h"

#include "AI/Backends/AIConfig.h"
#include "AI/Backends/ModelChoice.h"
#include "AI/Service/AIDetector.h"
#include "AI/Service/AIService.h"
#include "AI/Service/ClaudeService.h"
#include "AI/Service/YourAIs.h"
#include "AI/Setup/AIPicker.h"
#include "AI/Setup/AISetupState.h"
#include "Platform/LinuxWordings.h"
#include "UI/AI/AIConnectionRows.h"
#include "UI/AI/AISettingsWidgets.h"
#include "UI/AI/AISymbols.h"
#include "UI/LayoutRows.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/WrappedLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// A caption line under a row's name, wrapping as far as it needs.
QLabel *captionLine(const QString &text, QWidget *parent, const char *name)
{
    auto *line = new WrappedLabel(text, parent);
    line->setObjectName(QLatin1String(name));
    line->setTextFormat(Qt::PlainText);
    SettingsForm::useCaptionSize(line);
    return line;
}

QString activeLine(const ClaudeService &claude)
{
    return std::holds_alternative<ClaudeCLI::Ready>(claude.status()) ? QStringLiteral("Active")
                                                                     : QStringLiteral("Active — ") + claude.statusMessage();
}

QWidget *aiRowWidget(QWidget *parent, QHBoxLayout *&across, QVBoxLayout *&lines)
{
    auto *row = new QWidget(parent);
    across = new QHBoxLayout(row);
    across->setContentsMargins(0, 0, 0, 0);
    across->setSpacing(10);
    lines = new QVBoxLayout;
    lines->setSpacing(1);
    return row;
}

} // namespace

YourAIsSection::YourAIsSection(Peers peers, QWidget *parent)
    : QGroupBox(QStringLiteral("Your AIs"), parent), m_peers(std::move(peers))
{
    setObjectName(QStringLiteral("yourAIsSection"));
    m_rows = new QVBoxLayout(this);
    m_rows->setSpacing(8);
    // The active row follows the service: its status line and which AI it is.
    connect(&m_peers.claude, &ClaudeService::statusChanged, this, &YourAIsSection::showRows);
    connect(&m_peers.claude, &ClaudeService::providerChanged, this, &YourAIsSection::showRows);
    showRows();
}

YourAIsSection *YourAIsSection::make(Prefs &prefs, AIService &service, const ThemePalette &palette,
                                     std::function<void()> openConnect, QWidget *parent)
{
    ClaudeService &claude = service.claude();
    const KeychainStore keys = service.aiKeys();
    auto detect = [&prefs, &claude, keys] {
        return AIDetector(claude.probe(), prefs, keys).suggestions(YourAIs(prefs, keys));
    };
    return new YourAIsSection({prefs, keys, claude, palette, std::move(detect), std::move(openConnect)}, parent);
}

void YourAIsSection::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    if (!event->spontaneous())
        refresh();
}

void YourAIsSection::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    // The symbols are tinted for the theme in use.
    if (event->type() == QEvent::PaletteChange) {
        m_shown.clear();
        showRows();
    }
}

void YourAIsSection::hideEvent(QHideEvent *event)
{
    QGroupBox::hideEvent(event);
    // What a detection under way finds no longer has a place to show.
    m_detection.invalidate();
}

void YourAIsSection::refresh()
{
    showRows();
    detect();
}

void YourAIsSection::detect()
{
    if (!m_peers.detect)
        return;
    const LatestRequest::Ticket ticket = m_detection.issue();
    m_peers.detect().then([self = QPointer(this), ticket](const QList<AIConnection> &found) {
        if (!self || !self->m_detection.isLatest(ticket))
            return;
        self->m_found = found;
        self->showRows();
    });
}

void YourAIsSection::showRows()
{
    const YourAIs yours(m_peers.prefs, m_peers.aiKeys);
    const QList<AIConnection> listed = yours.list();
    const AIConnection active = AIConnection::active(AIConfig(m_peers.prefs));
    // The service reports its status often: rows made anew for the same words would take the keyboard's
    // place away from the user.
    QStringList shown{active.id(), activeLine(m_peers.claude), ModelChoice(m_peers.prefs).line(active).value_or(QString())};
    for (const AIConnection &connection : listed)
        shown << connection.id();
    shown << QString();
    for (const AIConnection &connection : std::as_const(m_found))
        shown << connection.id();
    if (shown == m_shown)
        return;
    m_shown = shown;

    // A button that had the keyboard gets it back in the new rows, or the closing one does.
    QString focused;
    if (auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget()); button && isAncestorOf(button))
        focused = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
    clearRows(m_rows);
    for (const AIConnection &connection : listed)
        m_rows->addWidget(connectedRow(connection, active));
    for (const AIConnection &connection : std::as_const(m_found))
        if (!listed.contains(connection))
            m_rows->addWidget(foundRow(connection));

    auto *closing = new QWidget(this);
    auto *across = new QHBoxLayout(closing);
    across->setContentsMargins(0, 0, 0, 0);
    auto *another = new QPushButton(QStringLiteral("Connect Another AI…"), closing);
    another->setAutoDefault(false);
    across->addStretch();
    across->addWidget(another);
    m_rows->addWidget(closing);
    connect(another, &QPushButton::clicked, this, &YourAIsSection::connectAnother);
    showRowsNow(this, m_rows);
    if (!focused.isEmpty()) {
        QPushButton *again = another;
        for (QPushButton *button : findChildren<QPushButton *>())
            if (button->isVisibleTo(this) && (button->accessibleName() == focused || button->text() == focused))
                again = button;
        again->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *YourAIsSection::connectedRow(const AIConnection &connection, const AIConnection &active)
{
    QHBoxLayout *across;
    QVBoxLayout *lines;
    QWidget *row = aiRowWidget(this, across, lines);
    row->setObjectName(QStringLiteral("yourAIRow"));
    across->addWidget(AIConnectionRows::icon(connection, row), 0, Qt::AlignVCenter);
    lines->addWidget(AIConnectionRows::nameWithBadge(connection, m_peers.prefs, m_peers.palette, row));
    const ModelChoice models(m_peers.prefs);
    const bool isActive = connection == active;
    if (isActive) {
        ClaudeService &claude = m_peers.claude;
        const bool ready = std::holds_alternative<ClaudeCLI::Ready>(claude.status());
        QLabel *status = captionLine(activeLine(claude), row, "yourAIStatus");
        AITones::apply(status, ready ? AITones::Tone::good : AITones::Tone::warning);
        lines->addWidget(status);
        for (const std::optional<QString> &detail : {models.line(connection), models.planNote(connection)})
            if (detail) {
                QLabel *line = captionLine(*detail, row, "yourAIDetail");
                line->setForegroundRole(QPalette::PlaceholderText);
                lines->addWidget(line);
            }
    } else if (const std::optional<QString> note = models.planNote(connection)) {
        QLabel *line = captionLine(*note, row, "yourAIDetail");
        line->setForegroundRole(QPalette::PlaceholderText);
        lines->addWidget(line);
    }
    across->addLayout(lines, 1);

    const QString name = connection.name(m_peers.prefs);
    if (isActive) {
        auto *check = new QLabel(row);
        check->setPixmap(AISymbols::icon(QStringLiteral("checkmark.circle.fill"), QColor(0x2e, 0xa0, 0x43), 16).pixmap(16));
        check->setAccessibleName(QStringLiteral("Active"));
        across->addWidget(check, 0, Qt::AlignVCenter);
        return row;
    }
    auto *makeActive = new QPushButton(QStringLiteral("Make Active"), row);
    auto *remove = new QPushButton(QStringLiteral("Remove"), row);
    makeActive->setAccessibleName(QStringLiteral("Make ") + name + QStringLiteral(" Active"));
    remove->setAccessibleName(QStringLiteral("Remove ") + name);
    for (QPushButton *button : {makeActive, remove}) {
        button->setAutoDefault(false);
        across->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(makeActive, &QPushButton::clicked, this, [this, connection] { this->makeActive(connection); });
    connect(remove, &QPushButton::clicked, this, [this, connection] { askToRemove(connection); });
    return row;
}

QWidget *YourAIsSection::foundRow(const AIConnection &connection)
{
    QHBoxLayout *across;
    QVBoxLayout *lines;
    QWidget *row = aiRowWidget(this, across, lines);
    row->setObjectName(QStringLiteral("foundAIRow"));
    auto *symbol = new QLabel(row);
    symbol->setFixedWidth(20);
    symbol->setPixmap(AISymbols::icon(QStringLiteral("sparkle.magnifyingglass"),
                                      symbol->palette().color(QPalette::PlaceholderText), 16)
                          .pixmap(16));
    across->addWidget(symbol, 0, Qt::AlignVCenter);
    lines->addWidget(AIConnectionRows::nameWithBadge(connection, m_peers.prefs, m_peers.palette, row));
    QLabel *found = captionLine(LinuxWordings::foundOnThisDevice(), row, "foundAINote");
    found->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(found);
    across->addLayout(lines, 1);
    auto *use = new QPushButton(QStringLiteral("Use it"), row);
    use->setAutoDefault(false);
    use->setAccessibleName(QStringLiteral("Use ") + connection.name(m_peers.prefs));
    across->addWidget(use, 0, Qt::AlignVCenter);
    connect(use, &QPushButton::clicked, this, [this, connection] { this->use(connection); });
    return row;
}

void YourAIsSection::makeActive(const AIConnection &connection)
{
    if (!AIPicker::pick(connection, YourAIs(m_peers.prefs, m_peers.aiKeys), m_peers.claude) && m_peers.openConnect)
        m_peers.openConnect();
    refresh();
}

void YourAIsSection::askToRemove(const AIConnection &connection)
{
    const QString name = connection.name(m_peers.prefs);
    auto *box = new QMessageBox(QMessageBox::Question, QStringLiteral("Remove ") + name + u'?',
                                QStringLiteral("Remove ") + name + u'?', QMessageBox::NoButton, this);
    box->setInformativeText(connection.isKey()
                                ? LinuxWordings::removeDeletesKey()
                                : QStringLiteral("Velt forgets it. You can connect it again any time."));
    QPushButton *remove = box->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return must not remove anything by accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_question = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove, connection] {
        m_question = nullptr;
        if (box->clickedButton() != remove)
            return;
        YourAIs(m_peers.prefs, m_peers.aiKeys).remove(connection);
        refresh();
    });
    box->open();
}

void YourAIsSection::use(const AIConnection &connection)
{
    YourAIs(m_peers.prefs, m_peers.aiKeys).activate(connection, m_peers.claude);
    m_found.removeAll(connection);
    refresh();
}

void YourAIsSection::connectAnother()
{
    AISetupState::request(std::nullopt);
    if (m_peers.openConnect)
        m_peers.openConnect();
}
