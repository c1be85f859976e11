#include "UI/BringNotes/EmailPreview.h"

#include "App/Import/BringNotesController.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/UILog.h"
#include "UI/WrappedLabel.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

EmailPreview::EmailPreview(const QString &subject, const QString &text, const QString &intro, const QString &address,
                           const ThemePalette &palette, QWidget *parent, MailHandOver mail)
    : QDialog(parent), m_subject(subject), m_text(text), m_address(address), m_mail(std::move(mail))
{
    setObjectName(QStringLiteral("emailPreview"));
    setWindowTitle(QStringLiteral("Get help"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    if (!m_mail.openUrl)
        m_mail.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *title = new SymbolLine(QStringLiteral("envelope"), PanelStyle::weighted(PanelStyle::font(1.25), 1.0, true), this);
    title->setText(QStringLiteral("Get help"));
    title->setColour(PanelStyle::colour(palette.text));
    auto *introLabel = new WrappedLabel(intro, this);
    introLabel->setObjectName(QStringLiteral("emailIntro"));
    introLabel->setTextFormat(Qt::PlainText);

    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("emailText"));
    m_preview->setAccessibleName(QStringLiteral("The e-mail"));
    m_preview->setReadOnly(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_preview->setFixedHeight(220);
    // Tab leaves the preview for the buttons rather than typing into a read-only text.
    m_preview->setTabChangesFocus(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::callout().pointSizeF());
    m_preview->setFont(mono);
    m_preview->document()->setDocumentMargin(10);
    m_preview->setPlainText(previewText());

    m_problem = new WrappedLabel(noMailAppSentence(address), this);
    m_problem->setObjectName(QStringLiteral("noMailApp"));
    m_problem->setTextFormat(Qt::PlainText);
    PanelStyle::recolour(m_problem, PanelStyle::orange().darker(130));
    m_problem->setVisible(false);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("emailCancel"));
    cancel->setAutoDefault(false);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("emailCopy"));
    m_copy->setAutoDefault(false);
    m_copy->setVisible(false);
    m_open = PanelStyle::accentButton(QStringLiteral("Open Email"), palette, this);
    m_open->setObjectName(QStringLiteral("openEmail"));
    m_open->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_open);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_open, &QPushButton::clicked, this, &EmailPreview::openEmail);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(previewText());
    });

    column->addWidget(title);
    column->addWidget(introLabel);
    column->addWidget(m_preview);
    column->addWidget(m_problem);
    column->addLayout(buttons);
    m_open->setFocus(Qt::OtherFocusReason);
}

EmailPreview::~EmailPreview()
{
    // A mail program still starting has the user's message: it outlives the sheet rather than being killed.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->setParent(nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

QString EmailPreview::noMailAppSentence(const QString &address)
{
    return QStringLiteral("No mail app opened this. Copy the text above and send it to ") + address + u'.';
}

QString EmailPreview::previewText() const { return QStringLiteral("Subject: ") + m_subject + QStringLiteral("\n\n") + m_text; }

QUrl EmailPreview::link() const { return BringNotesController::Email{m_subject, m_text}.mailto(m_address); }

void EmailPreview::openEmail()
{
    if (m_handingOver)
        return;
    const QUrl url = link();
    if (!url.isValid() || url.isEmpty()) {
        accept();
        return;
    }
    if (m_mail.openUrl(url)) {
        accept();
        return;
    }
    m_handingOver = true;
    m_open->setEnabled(false);
    auto *process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    Clock &clock = m_mail.program.clock ? *m_mail.program.clock : Clock::system();
    connect(process, &QProcess::started, this, [this, &clock] {
        m_wait = clock.schedule(m_mail.program.failsWithin, this, [this] { handOverEnded(true); });
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCInfo(lcUI).noquote() << "The mail program could not be started:" << process->errorString();
        process->deleteLater();
        handOverEnded(false);
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        const bool taken = status == QProcess::NormalExit && code == 0;
        if (!taken)
            qCInfo(lcUI).noquote() << "The mail program did not take the help e-mail; it ended with" << code;
        handOverEnded(taken);
    });
    process->start(m_mail.program.program, {url.toString(QUrl::FullyEncoded)});
}

void EmailPreview::handOverEnded(bool taken)
{
    // Decided once: by the program's end, or by its still running when the wait is over.
    if (!m_handingOver)
        return;
    m_handingOver = false;
    m_wait.cancel();
    m_open->setEnabled(true);
    if (taken) {
        accept();
        return;
    }
    m_problem->setVisible(true);
    m_copy->setVisible(true);
    m_copy->setFocus(Qt::OtherFocusReason);
}
