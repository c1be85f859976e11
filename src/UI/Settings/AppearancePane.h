#pragma once

#include "App/Core/ThemePalette.h"

#include <QComboBox>
#include <QStyledItemDelegate>
#include <QWidget>

class AppearanceSettings;
class QButtonGroup;

// One palette as the theme pickers show it: its sidebar, editor, card and accent colours as four small
// ringed dots, then its name. The closed picker shows its current palette the same way.
// Thread: main thread only. Failure: none.
class ThemeSwatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The palette's four colours from `left`, vertically centred in `rect`; answers where the name starts.
    static int paintSwatches(QPainter *painter, const QRect &rect, const QList<RGBColor> &colors, const QPalette &palette);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// A picker over a list of palettes, by id; an id that names none selects nothing.
class ThemePicker : public QComboBox {
    Q_OBJECT
public:
    ThemePicker(const QList<ThemePalette> &palettes, QWidget *parent = nullptr);
    void select(const QString &id);
    QString idAt(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The Appearance tab: the mode as three segments, and the dark and the light palette. It keeps no state of its
// own: it writes to the application's appearance settings and shows whatever they hold, also a change made
// elsewhere while it is open.
// Thread: main thread only. Failure: none.
class AppearancePane : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePane(AppearanceSettings &appearance, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSettings();

    AppearanceSettings &m_appearance;
    QButtonGroup *m_mode;
    ThemePicker *m_dark;
    ThemePicker *m_light;
};
