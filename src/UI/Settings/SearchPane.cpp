/*
 * Builds the search tab as a form over its settings model. The two check boxes and two buttons are
 * wired straight to the model's slots, while the counts and the last-pass line flow the other way:
 * each `changed` signal makes `showCounts` read them all again. The pane owns the model, which is
 * a member and so is destroyed before the child widgets are.
 */
#include "UI/Settings/SearchPane.h"

#include "App/Shell/Settings/SearchSettingsModel.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "UI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Digits of one width, so that a count that grows does not shift.
QLabel *countLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with its own size; taking the label's keeps the number level
    // with the row's text.
    digits.setPointSizeF(label->font().pointSizeF());
    label->setFont(digits);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

SearchPane::SearchPane(std::unique_ptr<SearchSettingsModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    using namespace SettingsTexts;
    QFormLayout *form = SettingsForm::make(this);

    auto *semantic = new QCheckBox(semanticSearch, this);
    // Set before the connection below, so that showing the stored value does not write it back to
    // the model.
    semantic->setChecked(m_model->semanticSearch());
    form->addRow(semantic);
    connect(semantic, &QCheckBox::toggled, m_model.get(), &SearchSettingsModel::setSemanticSearch);
    auto *images = new QCheckBox(SettingsTexts::ocr, this);
    images->setChecked(m_model->ocr());
    form->addRow(images);
    connect(images, &QCheckBox::toggled, m_model.get(), &SearchSettingsModel::setOCR);

    m_pages = countLabel(this);
    m_pages->setAccessibleName(pagesIndexed);
    form->addRow(pagesIndexed, m_pages);
    m_vectors = countLabel(this);
    m_vectors->setAccessibleName(meaningVectors);
    form->addRow(meaningVectors, m_vectors);
    m_lastPass = SettingsForm::note({}, this);
    m_lastPass->setObjectName(QStringLiteral("lastPass"));
    form->addRow(m_lastPass);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    auto *rebuild = new QPushButton(rebuildIndex, this);
    auto *reread = new QPushButton(rereadAttachments, this);
    actions->addWidget(rebuild);
    actions->addWidget(reread);
    actions->addStretch();
    form->addRow(actions);
    connect(rebuild, &QPushButton::clicked, m_model.get(), &SearchSettingsModel::rebuildIndex);
    connect(reread, &QPushButton::clicked, m_model.get(), &SearchSettingsModel::rereadAttachments);
    form->addRow(SettingsForm::note(onDeviceNote, this));

    // Fills the labels once by hand, since the signal tells only of later changes.
    showCounts();
    connect(m_model.get(), &SearchSettingsModel::changed, this, &SearchPane::showCounts);
}

// Defined here, where the model's type is complete; the header only declares it, and `unique_ptr`
// needs the full type to delete it.
SearchPane::~SearchPane() = default;

void SearchPane::showCounts()
{
    m_pages->setText(QString::number(m_model->pageCount()));
    m_vectors->setText(QString::number(m_model->vectorCount()));
    const std::optional<QString> line = m_model->lastPassLine();
    // With no pass to report the text is cleared and the label hidden, so no old line stays
    // behind.
    m_lastPass->setText(line.value_or(QString()));
    m_lastPass->setVisible(line.has_value());
}
