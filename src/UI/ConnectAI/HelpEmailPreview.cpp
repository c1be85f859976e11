#include "UI/ConnectAI/HelpEmailPreview.h"

#include "AI/Setup/AISetupController.h"
#include "UI/Assistant/PanelPeers.h"
#include "UI/ConnectAI/StepBoxes.h"
#include "UI/UILog.h"
#include "UI/WrappedLabel.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

HelpEmailPreview::HelpEmailPreview(AISetupController &setup, const ThemePalette &palette, QWidget *parent, HelpMailProgram mail)
    : QDialog(parent), m_setup(setup), m_mail(std::move(mail))
{
    setObjectName(QStringLiteral("helpEmailPreview"));
    setWindowTitle(QStringLiteral("Get help"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(520);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto *title = new SymbolLine(QStringLiteral("envelope"), PanelStyle::weighted(PanelStyle::font(1.25), 1.0, true), this);
    title->setText(QStringLiteral("Get help"));
    title->setColour(QColor::fromRgb(QRgb(palette.text)));
    auto *intro = new WrappedLabel(QStringLiteral("This opens an email to ") + AISetupController::supportAddress() +
                                       QStringLiteral(" in your mail app. Here is exactly what it contains — never "
                                                      "your keys or your notes. You can edit it before sending."),
                                   this);
    intro->setTextFormat(Qt::PlainText);

    m_preview = new QPlainTextEdit(this);
    m_preview->setObjectName(QStringLiteral("helpEmailText"));
    m_preview->setReadOnly(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_preview->setFixedHeight(240);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(PanelStyle::callout().pointSizeF());
    m_preview->setFont(mono);
    m_preview->document()->setDocumentMargin(10);

    m_problem = new WrappedLabel(noMailAppSentence(), this);
    m_problem->setObjectName(QStringLiteral("noMailApp"));
    PanelStyle::recolour(m_problem, PanelStyle::orange().darker(130));
    m_problem->setVisible(false);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("helpEmailCancel"));
    cancel->setAutoDefault(false);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("helpEmailCopy"));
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
    connect(m_open, &QPushButton::clicked, this, &HelpEmailPreview::openEmail);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(previewText());
    });

    column->addWidget(title);
    column->addWidget(intro);
    column->addWidget(m_preview);
    column->addWidget(m_problem);
    column->addLayout(buttons);
    m_preview->setPlainText(previewText());
}

HelpEmailPreview::~HelpEmailPreview()
{
    // A mail program still running has the user's message open: it outlives the sheet rather than being
    // killed with it.
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->setParent(nullptr);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

QString HelpEmailPreview::noMailAppSentence()
{
    static const QString text = QStringLiteral("No mail app took the e-mail. Copy it instead.");
    return text;
}

QString HelpEmailPreview::previewText() const
{
    const AISetupController::HelpEmail mail = m_setup.helpEmail();
    return QStringLiteral("Subject: ") + mail.subject + QStringLiteral("\n\n") + mail.body;
}

void HelpEmailPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The e-mail is the controller's at the moment the sheet shows, not when it was made.
    if (!event->spontaneous())
        m_preview->setPlainText(previewText());
}

void HelpEmailPreview::openEmail()
{
    const QUrl url = m_setup.helpMailURL();
    if (url.isEmpty() || m_handingOver) {
        if (url.isEmpty())
            accept();
        return;
    }
    m_handingOver = true;
    m_open->setEnabled(false);
    auto *process = new QProcess(this);
    process->setStandardInputFile(QProcess::nullDevice());
    Clock &clock = m_mail.clock ? *m_mail.clock : Clock::system();
    connect(process, &QProcess::started, this,
            [this, &clock] { m_wait = clock.schedule(m_mail.failsWithin, this, [this] { handOverEnded(true); }); });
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
    process->start(m_mail.program, {url.toString(QUrl::FullyEncoded)});
}

void HelpEmailPreview::handOverEnded(bool taken)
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
