#include "UI/AI/ChecklistSettingsView.h"

#include "Platform/LinuxWordings.h"
#include "UI/AI/AISettingsWidgets.h"
#include "UI/Heading.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/WrappedLabel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// A title row of the picker: read out and shown, never chosen.
void addPickerSection(QComboBox *picker, const QString &title)
{
    if (picker->count() > 0)
        picker->insertSeparator(picker->count());
    picker->addItem(title);
    if (auto *items = qobject_cast<QStandardItemModel *>(picker->model())) {
        QStandardItem *item = items->item(picker->count() - 1);
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
    }
}

} // namespace

ChecklistSettingsView::ChecklistSettingsView(std::function<QString()> dataFolder, QWidget *parent)
    : QWidget(parent), m_dataFolder(std::move(dataFolder)), m_folder(m_dataFolder()), m_editor(m_folder)
{
    setObjectName(QStringLiteral("checklistSettings"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(heading(QStringLiteral("Checklists"), this));

    auto *pickerRow = new QHBoxLayout;
    auto *pickerLabel = new QLabel(QStringLiteral("Checklist"), this);
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(QStringLiteral("Checklist"));
    pickerLabel->setBuddy(m_picker);
    addPickerSection(m_picker, QStringLiteral("Note types (detected automatically)"));
    for (NoteMode mode : ChecklistFiles::noteTypes())
        m_picker->addItem(ChecklistFiles::pickerLabel(mode), int(mode));
    addPickerSection(m_picker, QStringLiteral("Methodology packs (chosen per page or notebook)"));
    for (NoteMode mode : ChecklistFiles::methodologyPacks())
        m_picker->addItem(ChecklistFiles::pickerLabel(mode), int(mode));
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(m_picker, 1);
    column->addLayout(pickerRow);

    m_items = SettingsForm::note({}, this);
    m_items->setObjectName(QStringLiteral("checklistItems"));
    column->addWidget(m_items);

    m_text = new QPlainTextEdit(this);
    m_text->setAccessibleName(QStringLiteral("Checklist template"));
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_text->setMinimumHeight(220);
    // Tab moves on to the buttons: a template has no use for tab characters.
    m_text->setTabChangesFocus(true);
    column->addWidget(m_text);

    m_problem = new WrappedLabel({}, this);
    m_problem->setObjectName(QStringLiteral("checklistProblem"));
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SettingsForm::useCaptionSize(m_problem);
    AITones::apply(m_problem, AITones::Tone::bad);
    column->addWidget(m_problem);

    column->addWidget(SettingsForm::note(
        QStringLiteral("Write “Checklist items: A; B; C.” on one line; each missing or vague item becomes a gap in "
                       "Advice. Choose a pack for a page from its Mode menu, or for a notebook from its AI ▸ "
                       "Methodology menu."),
        this));

    auto *buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Reset to Default"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setToolTip(QStringLiteral("Save (") + LinuxWordings::saveShortcut() + u')');
    for (QPushButton *button : {m_reset, m_save})
        button->setAutoDefault(false);
    buttons->addWidget(m_reset);
    buttons->addStretch();
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    auto *saveKeys = new QShortcut(QKeySequence(LinuxWordings::saveShortcut()), this);
    saveKeys->setContext(Qt::WidgetWithChildrenShortcut);

    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        // Choosing the type already shown keeps its edits.
        if (const NoteMode chosen = NoteMode(m_picker->itemData(index).toInt()); chosen != m_editor.mode())
            setMode(chosen);
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (m_filling)
            return;
        m_editor.setText(m_text->toPlainText());
        showState();
    });
    connect(m_reset, &QPushButton::clicked, this, &ChecklistSettingsView::reset);
    connect(m_save, &QPushButton::clicked, this, &ChecklistSettingsView::save);
    connect(saveKeys, &QShortcut::activated, this, &ChecklistSettingsView::save);
}

void ChecklistSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing reads the file again: another program or another library may have changed it.
    if (!event->spontaneous())
        load();
}

void ChecklistSettingsView::setMode(NoteMode mode)
{
    m_editor = ChecklistEditor(m_folder, mode);
    load();
}

void ChecklistSettingsView::load()
{
    // Every library keeps its own set: the files follow the library open now.
    if (QString folder = m_dataFolder(); folder != m_folder) {
        m_folder = std::move(folder);
        m_editor = ChecklistEditor(m_folder, m_editor.mode());
    }
    m_editor.load();
    {
        const QScopedValueRollback filling(m_filling, true);
        m_picker->setCurrentIndex(m_picker->findData(int(m_editor.mode())));
        m_text->setPlainText(m_editor.text());
    }
    showState();
}

void ChecklistSettingsView::save()
{
    if (!m_editor.saveEnabled())
        return;
    m_editor.save();
    showState();
}

void ChecklistSettingsView::reset()
{
    m_editor.reset();
    {
        const QScopedValueRollback filling(m_filling, true);
        m_text->setPlainText(m_editor.text());
    }
    showState();
}

void ChecklistSettingsView::showState()
{
    m_items->setText(ChecklistFiles::itemsPreview(m_editor.text()));
    m_problem->setText(m_editor.problem().value_or(QString()));
    m_problem->setVisible(m_editor.problem().has_value());
    m_save->setEnabled(m_editor.saveEnabled());
}
