#include "UI/Settings/AppearancePane.h"

#include "App/Core/AppearanceSettings.h"
#include "App/Shell/Settings/SettingsTexts.h"
#include "UI/Settings/SettingsForm.h"
#include "UI/ThemedStyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace {

constexpr int swatchSize = 10;
constexpr int swatchGap = 6;
const int paletteRole = Qt::UserRole + 1;

QList<RGBColor> swatchColors(const ThemePalette &palette)
{
    return {palette.sidebar, palette.editor, palette.card, palette.accent};
}

} // namespace

int ThemeSwatchDelegate::paintSwatches(QPainter *painter, const QRect &rect, const QList<RGBColor> &colors,
                                       const QPalette &palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor ring = palette.color(QPalette::PlaceholderText);
    ring.setAlphaF(0.4f);
    const qreal top = rect.top() + (rect.height() - swatchSize) / 2.0;
    qreal left = rect.left();
    for (const RGBColor color : colors) {
        const QRectF dot(left, top, swatchSize, swatchSize);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgb(color));
        painter->drawEllipse(dot);
        // The ring lies inside the dot's edge, so a dot the colour of the surface still shows its place.
        painter->setPen(QPen(ring, 0.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
        left += swatchSize + swatchGap;
    }
    painter->restore();
    return int(left);
}

void ThemeSwatchDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString name = item.text;
    item.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    const QRect inner = option.rect.adjusted(8, 0, -8, 0);
    const int nameLeft = paintSwatches(painter, inner, index.data(paletteRole).value<QList<RGBColor>>(), option.palette);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(inner.adjusted(nameLeft - inner.left(), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, name);
}

QSize ThemeSwatchDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize text = QStyledItemDelegate::sizeHint(option, index);
    return {text.width() + 4 * (swatchSize + swatchGap) + 16, std::max(text.height(), swatchSize + 12)};
}

ThemePicker::ThemePicker(const QList<ThemePalette> &palettes, QWidget *parent) : QComboBox(parent)
{
    setItemDelegate(new ThemeSwatchDelegate(this));
    for (const ThemePalette &palette : palettes) {
        addItem(palette.name, palette.id);
        setItemData(count() - 1, QVariant::fromValue(swatchColors(palette)), paletteRole);
    }
    // Room for the dots before the longest name.
    setMinimumContentsLength(22);
}

void ThemePicker::select(const QString &id) { setCurrentIndex(findData(id)); }

QString ThemePicker::idAt(int index) const { return itemData(index).toString(); }

void ThemePicker::paintEvent(QPaintEvent *)
{
    // The style draws the frame and the arrow; the dots and the name are drawn as the list draws them.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    if (currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QRect inner = field.adjusted(2, 0, 0, 0);
    const int nameLeft = ThemeSwatchDelegate::paintSwatches(
        &painter, inner, itemData(currentIndex(), paletteRole).value<QList<RGBColor>>(), palette());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(inner.adjusted(nameLeft - inner.left(), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     currentText());
}

AppearancePane::AppearancePane(AppearanceSettings &appearance, QWidget *parent)
    : QWidget(parent), m_appearance(appearance)
{
    using namespace SettingsTexts;
    QFormLayout *form = SettingsForm::make(this);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(4);
    m_mode = new QButtonGroup(this);
    m_mode->setExclusive(true);
    const std::pair<ThemeMode, QString> modes[] = {
        {ThemeMode::system, modeSystem}, {ThemeMode::light, modeLight}, {ThemeMode::dark, modeDark}};
    for (const auto &[value, label] : modes) {
        // Chips: the chosen mode stands out in the accent, in every theme.
        auto *segment = new QToolButton(this);
        segment->setText(label);
        segment->setCheckable(true);
        segment->setFocusPolicy(Qt::ClickFocus);
        ThemedStyle::makeChip(segment);
        segment->installEventFilter(this);
        segment->setAccessibleName(mode + u' ' + label);
        m_mode->addButton(segment, int(value));
        segments->addWidget(segment);
    }
    segments->addStretch();
    form->addRow(mode, segments);
    form->addRow(SettingsForm::note(modeNote, this));
    connect(m_mode, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        // One stop for Tab, as a group of radio buttons has: the chosen mode; a click still reaches the others.
        m_mode->button(id)->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        if (checked && ThemeMode(id) != m_appearance.mode())
            m_appearance.setMode(ThemeMode(id));
    });

    m_dark = new ThemePicker(ThemePalette::darkPalettes(), this);
    m_dark->setAccessibleName(darkTheme);
    form->addRow(darkTheme, m_dark);
    m_light = new ThemePicker(ThemePalette::lightPalettes(), this);
    m_light->setAccessibleName(lightTheme);
    form->addRow(lightTheme, m_light);
    form->addRow(SettingsForm::note(contrastNote, this));
    // Only the user's choices write: showing a change made elsewhere must not store it again.
    connect(m_dark, &QComboBox::activated, this, [this](int index) { m_appearance.setDarkThemeID(m_dark->idAt(index)); });
    connect(m_light, &QComboBox::activated, this,
            [this](int index) { m_appearance.setLightThemeID(m_light->idAt(index)); });

    showSettings();
    connect(&appearance, &AppearanceSettings::modeChanged, this, &AppearancePane::showSettings);
    connect(&appearance, &AppearanceSettings::themeIDsChanged, this, &AppearancePane::showSettings);
}

bool AppearancePane::eventFilter(QObject *watched, QEvent *event)
{
    auto *segment = qobject_cast<QAbstractButton *>(watched);
    if (event->type() != QEvent::KeyPress || !segment || m_mode->id(segment) < 0)
        return QWidget::eventFilter(watched, event);
    // The arrows choose the neighbouring mode, as they move a radio button's choice.
    const int key = static_cast<QKeyEvent *>(event)->key();
    const int step = key == Qt::Key_Left || key == Qt::Key_Up ? -1 : key == Qt::Key_Right || key == Qt::Key_Down ? 1 : 0;
    if (step == 0)
        return QWidget::eventFilter(watched, event);
    const QList<QAbstractButton *> segments = m_mode->buttons();
    const qsizetype next = segments.indexOf(segment) + step;
    if (next >= 0 && next < segments.size()) {
        segments.at(next)->click();
        segments.at(next)->setFocus(Qt::TabFocusReason);
    }
    return true;
}

void AppearancePane::showSettings()
{
    if (QAbstractButton *segment = m_mode->button(int(m_appearance.mode())); segment && !segment->isChecked())
        segment->setChecked(true);
    m_dark->select(m_appearance.darkThemeID());
    m_light->select(m_appearance.lightThemeID());
}
