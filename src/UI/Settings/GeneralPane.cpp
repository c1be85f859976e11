#include "UI/Settings/GeneralPane.h"

#include "App/Shell/Settings/GeneralSettingsModel.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "Platform/BuildFlavor.h"
#include "UI/Settings/SettingsForm.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>

namespace {

QString percent(double scale) { return QStringLiteral("%1 %").arg(qRound(scale * 100)); }

// The path of the library in use, at most two lines; one too long for them is cut at the pane's edge and shows
// whole in its tooltip.
QLabel *folderLabel(const QString &path, QWidget *parent)
{
    auto *label = new QLabel(path, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setToolTip(path);
    // A path without spaces would otherwise widen the whole window.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    SettingsForm::useCaptionSize(label);
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
    return label;
}

} // namespace

GeneralPane::GeneralPane(std::unique_ptr<GeneralSettingsModel> model, QWidget *parent)
    : QWidget(parent), m_model(std::move(model))
{
    using namespace SettingsTexts;
    QFormLayout *form = SettingsForm::make(this);

    // The library folder: the path in use, then its two buttons, then why a choice was refused.
    auto *folder = new QWidget(this);
    auto *folderColumn = new QVBoxLayout(folder);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(6);
    folderColumn->addWidget(folderLabel(m_model->libraryFolder(), folder));
    auto *buttons = new QHBoxLayout;
    auto *open = new QPushButton(openFolder, folder);
    open->setAccessibleName(openFolderName);
    auto *change = new QPushButton(SettingsTexts::change, folder);
    change->setAccessibleName(changeName);
    buttons->addWidget(open);
    buttons->addWidget(change);
    buttons->addStretch();
    folderColumn->addLayout(buttons);
    m_problem = new QLabel(folder);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    m_problem->setObjectName(QStringLiteral("libraryProblem"));
    m_problem->hide();
    folderColumn->addWidget(m_problem);
    form->addRow(libraryFolder, folder);
    form->addRow(SettingsForm::note(libraryNote, this));
    connect(open, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_model->libraryFolder())); });
    connect(change, &QPushButton::clicked, this, [this] { m_model->chooseLibrary(m_chooseFolder(window())); });
    connect(m_model.get(), &GeneralSettingsModel::libraryProblemChanged, this, [this] {
        const std::optional<QString> &problem = m_model->libraryProblem();
        m_problem->setText(problem.value_or(QString()));
        m_problem->setVisible(problem.has_value());
    });

    auto *scaleRow = new QHBoxLayout;
    m_scale = new QSlider(Qt::Horizontal, this);
    m_scale->setRange(0, GeneralSettingsModel::scaleSteps);
    m_scale->setSingleStep(1);
    m_scale->setPageStep(1);
    m_scale->setValue(m_model->fontScaleStep());
    m_scale->setAccessibleName(editorTextSize);
    m_scaleValue = new QLabel(percent(m_model->fontScale()), this);
    m_scaleValue->setMinimumWidth(m_scaleValue->fontMetrics().horizontalAdvance(QStringLiteral("140 %")));
    m_scaleValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    scaleRow->addWidget(m_scale, 1);
    scaleRow->addWidget(m_scaleValue);
    form->addRow(editorTextSize, scaleRow);
    connect(m_scale, &QSlider::valueChanged, this, [this](int step) {
        m_model->setFontScaleStep(step);
        m_scaleValue->setText(percent(m_model->fontScale()));
    });

    auto *tour = new QPushButton(showTour, this);
    tour->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    form->addRow(tour);
    connect(tour, &QPushButton::clicked, m_model.get(), &GeneralSettingsModel::showTour);

    m_meetings = new QCheckBox(SettingsTexts::offerMeetings, this);
    m_meetings->setChecked(m_model->offerMeetings());
    form->addRow(m_meetings);
    form->addRow(SettingsForm::note(meetingsNote, this));
    connect(m_meetings, &QCheckBox::toggled, m_model.get(), &GeneralSettingsModel::setOfferMeetings);
    connect(m_model.get(), &GeneralSettingsModel::offerMeetingsChanged, this, [this] {
        const QSignalBlocker quiet(m_meetings);
        m_meetings->setChecked(m_model->offerMeetings());
    });

    // A store build sends no reports of its own.
    if (!BuildFlavor::appStore()) {
        auto *crashes = new QCheckBox(SettingsTexts::alwaysSendCrashes, this);
        crashes->setChecked(m_model->alwaysSendCrashes());
        form->addRow(crashes);
        form->addRow(SettingsForm::note(crashesNote, this));
        connect(crashes, &QCheckBox::toggled, m_model.get(), &GeneralSettingsModel::setAlwaysSendCrashes);
    }
}

GeneralPane::~GeneralPane() = default;

std::optional<QString> GeneralPane::chooseFolderWithDialog(QWidget *parent)
{
    // Qt's own dialog: a desktop's would drop the accept button's wording.
    QFileDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("libraryFolderDialog"));
    dialog.setWindowTitle(SettingsTexts::chooseLibraryFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, SettingsTexts::useThisFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
