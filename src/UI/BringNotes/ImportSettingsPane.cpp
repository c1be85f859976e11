/*
 * Builds the import settings page once, in the constructor, and wires each control straight to the
 * ImportSettings object the pane holds. Buttons call an action on it, and the two registration
 * fields write their value back as the user edits. The Sign Out button is the one control that
 * also follows outside changes, through followSignIn. The rows for other sources come from
 * ImportSettings::rows(), so a source added there appears here without new layout code.
 */
#include "UI/BringNotes/ImportSettingsPane.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a wrapping, dimmed label at nine tenths of the inherited font size, so 10 pt becomes 9 pt.
// The colour is a palette role rather than a fixed colour, so it follows the desktop theme.
QLabel *paneCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

QPushButton *paneButton(const QString &title, const QString &name, QWidget *parent)
{
    auto *result = new QPushButton(title, parent);
    result->setObjectName(name);
    return result;
}

} // namespace

ImportSettingsPane::ImportSettingsPane(ImportSettings given, QWidget *parent)
    : QWidget(parent), m_settings(std::move(given))
{
    // Names the member, not the moved-from parameter. The handlers below capture this reference
    // and run long after the constructor ends, which works because m_settings lives as long as the
    // pane, the context object of their connections.
    ImportSettings &settings = m_settings;
    setObjectName(QStringLiteral("importSettingsPane"));
    auto *layout = new QVBoxLayout(this);

    auto *wizardRow = new QHBoxLayout;
    auto *wizardText = new QVBoxLayout;
    wizardText->setSpacing(2);
    wizardText->addWidget(new QLabel(QStringLiteral("<b>Bring your notes</b>"), this));
    wizardText->addWidget(paneCaption(QStringLiteral("Step-by-step help for OneNote, Evernote, Notion, Apple Notes, Google "
                                                 "Keep, Obsidian and more."),
                                  this));
    wizardRow->addLayout(wizardText, 1);
    auto *bring = paneButton(QStringLiteral("Bring Your Notes\u2026"), QStringLiteral("bringYourNotes"), this);
    connect(bring, &QPushButton::clicked, this, [&settings] { settings.openWizard(); });
    wizardRow->addWidget(bring);
    layout->addLayout(wizardRow);

    auto *oneNote = new QGroupBox(QStringLiteral("OneNote \u2014 signs in to your Microsoft account"), this);
    auto *oneNoteLayout = new QVBoxLayout(oneNote);
    oneNoteLayout->addWidget(paneCaption(QStringLiteral("Click Import from OneNote\u2026 and sign in with Microsoft: no "
                                                    "setup needed. Velt asks only for Notes.Read, and keeps its sign-in "
                                                    "token in your desktop's keyring."),
                                     oneNote));
    auto *oneNoteButtons = new QHBoxLayout;
    auto *importOneNote = paneButton(QStringLiteral("Import from OneNote\u2026"), QStringLiteral("importOneNote"), oneNote);
    connect(importOneNote, &QPushButton::clicked, this, [&settings] { settings.importFromOneNote(); });
    auto *signOut = paneButton(QStringLiteral("Sign Out of Microsoft"), QStringLiteral("signOut"), oneNote);
    connect(signOut, &QPushButton::clicked, this, [&settings] { settings.signOut(); });
    // Sets the first state by hand; the callback registered next asks signedIn() afresh each time
    // it runs, so it holds no copy of the state.
    signOut->setVisible(settings.signedIn());
    settings.followSignIn(signOut, [&settings, signOut] { signOut->setVisible(settings.signedIn()); });
    oneNoteButtons->addWidget(importOneNote);
    oneNoteButtons->addWidget(signOut);
    oneNoteButtons->addStretch();
    oneNoteLayout->addLayout(oneNoteButtons);
    auto *advancedToggle = new QToolButton(oneNote);
    advancedToggle->setObjectName(QStringLiteral("advanced"));
    advancedToggle->setText(QStringLiteral("Advanced: your own Azure app registration"));
    advancedToggle->setCheckable(true);
    advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle->setArrowType(Qt::RightArrow);
    advancedToggle->setAutoRaise(true);
    oneNoteLayout->addWidget(advancedToggle);
    auto *advanced = new QWidget(oneNote);
    auto *form = new QFormLayout(advanced);
    // The stored ID goes in through the constructor, before textChanged is connected, so filling
    // the field doesn't write it back. After that each edit is stored at once, including
    // half-typed IDs and an emptied field.
    auto *clientID = new QLineEdit(settings.clientID(), advanced);
    clientID->setObjectName(QStringLiteral("clientID"));
    clientID->setPlaceholderText(QStringLiteral("The ID of your app registration"));
    connect(clientID, &QLineEdit::textChanged, this, [&settings](const QString &text) { settings.setClientID(text); });
    form->addRow(QStringLiteral("Application (client) ID"), clientID);
    auto *tenant = new QComboBox(advanced);
    tenant->setObjectName(QStringLiteral("tenant"));
    // The label is what the user reads; the value travels as item data and is what gets matched
    // and stored.
    for (const ImportSettings::Tenant &choice : ImportSettings::tenants())
        tenant->addItem(choice.label, choice.value);
    // An unknown stored value matches no choice and stays stored until one is chosen.
    tenant->setCurrentIndex(tenant->findData(settings.tenant()));
    // activated fires for a choice by the user and not for setCurrentIndex, so showing the stored
    // value never overwrites it.
    connect(tenant, &QComboBox::activated, this,
            [&settings, tenant](int index) { settings.setTenant(tenant->itemData(index).toString()); });
    form->addRow(QStringLiteral("Account type"), tenant);
    // No application ID ships with Velt, so the field is needed for every OneNote import, not only a custom one.
    form->addRow(paneCaption(QStringLiteral("Velt reads OneNote through an Azure app registration of your own: it takes "
                                        "about ten minutes, once. The account type applies to that registration."),
                         advanced));
    // Starts closed, to match the unchecked toggle and its right arrow. The handler below keeps
    // visibility and arrow in step from then on.
    advanced->setVisible(false);
    connect(advancedToggle, &QToolButton::toggled, this, [advanced, advancedToggle](bool open) {
        advanced->setVisible(open);
        advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    oneNoteLayout->addWidget(advanced);
    layout->addWidget(oneNote);

    auto *others = new QGroupBox(QStringLiteral("Other apps and files"), this);
    auto *othersLayout = new QVBoxLayout(others);
    for (const ImportSettings::Row &row : ImportSettings::rows()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        auto *icon = new QLabel(others);
        // The fixed width keeps the texts of the rows aligned even when the theme lacks an icon
        // and the pixmap is empty.
        icon->setFixedWidth(20);
        icon->setPixmap(QIcon::fromTheme(row.icon).pixmap(16, 16));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        // The label is read as rich text because of the bold tags, so the name is escaped: "A & B"
        // goes in as "A &amp; B" and shows as written.
        text->addWidget(new QLabel(QStringLiteral("<b>") + row.name.toHtmlEscaped() + QStringLiteral("</b>"), others));
        text->addWidget(paneCaption(row.how, others));
        line->addLayout(text, 1);
        auto *import = paneButton(QStringLiteral("Import\u2026"), QStringLiteral("import-") + row.tileID, others);
        // The row is captured by value, so the click doesn't depend on the list the loop walked
        // still existing.
        connect(import, &QPushButton::clicked, this, [&settings, row] { settings.importFrom(row); });
        line->addWidget(import, 0, Qt::AlignTop);
        othersLayout->addLayout(line);
    }
    layout->addWidget(others);
    layout->addWidget(paneCaption(QStringLiteral("Imports never change the original. Dates, tags and attachments come along "
                                             "where the app exports them, and each import ends with a report of "
                                             "anything that couldn't be converted."),
                              this));
    // Takes up the spare height, so the groups stay at the top of a tall window.
    layout->addStretch();
}
