/*
 * Offers the stored templates as menu entries and, in a small dialog, saves the current page as a
 * new one. The menu is refilled each time it opens, so templates added or removed since then show
 * up. Both classes leave the work to TemplateActions; opening the folder is only signalled, for
 * the owner to carry out.
 */
#include "UI/TemplateMenu.h"

#include "App/Operations/TemplateActions.h"
#include "Index/SearchQuery.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TemplateMenu::TemplateMenu(TemplateActions &templates, QWidget *parent)
    : QMenu(QStringLiteral("New Page from Template"), parent), m_templates(templates)
{
    connect(this, &QMenu::aboutToShow, this, &TemplateMenu::rebuild);
    rebuild();
}

void TemplateMenu::rebuild()
{
    clear();
    for (const PageTemplate &t : m_templates.templates()) {
        // The name as the user gave it: "&" in it is text, not a mnemonic.
        QString label = t.name;
        // A doubled "&" draws as one: "Q&A" becomes "Q&&A" and shows as "Q&A".
        label.replace(u'&', QStringLiteral("&&"));
        // The template is captured by value, so the entry doesn't depend on the list it was read
        // from.
        addAction(label, this, [this, t] { m_templates.createPage(t); });
    }
    addSeparator();
    QAction *save = addAction(QStringLiteral("Save Current Page as Template…"), this, [this] {
        // Parented to the window around the menu, so the dialog is modal to that and doesn't hang
        // on the menu, which closes on the choice.
        SaveTemplateSheet sheet(m_templates, parentWidget() ? parentWidget()->window() : nullptr);
        sheet.exec();
    });
    save->setEnabled(m_templates.canSaveCurrentPage());
    addAction(QStringLiteral("Open Templates Folder"), this,
              [this] { Q_EMIT folderOpenRequested(m_templates.folder()); });
}

SaveTemplateSheet::SaveTemplateSheet(TemplateActions &templates, QWidget *parent)
    : QDialog(parent), m_templates(templates), m_name(new QLineEdit(this)), m_save(nullptr)
{
    setWindowTitle(QStringLiteral("Save Page as Template"));
    setFixedWidth(380);
    auto *heading = new QLabel(QStringLiteral("<b>Save Page as Template</b>"), this);
    m_name->setPlaceholderText(QStringLiteral("Template name"));
    m_name->setText(m_templates.suggestedName());
    auto *hint = new QLabel(
        QStringLiteral("Placeholders you can use in a template: {{date}}, {{isodate}}, {{time}}, {{weekday}}, {{title}}."), this);
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_save->setDefault(true);
    // A name of nothing but spaces counts as empty and keeps Save disabled.
    auto updateSave = [this] { m_save->setEnabled(!ParsedQuery::trimHorizontal(m_name->text()).isEmpty()); };
    connect(m_name, &QLineEdit::textChanged, this, updateSave);
    // The suggested name was set before the signal was connected, so the button's first state has
    // to be worked out by hand.
    updateSave();
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Checks the name rule once more at the point of saving, so an accept that comes while
        // Save is disabled does nothing and the dialog stays open.
        if (!m_save->isEnabled())
            return;
        m_templates.saveCurrentPage(m_name->text());
        accept();
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(heading);
    layout->addWidget(m_name);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}
