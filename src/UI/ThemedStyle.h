#pragma once

#include "App/Core/ThemePalette.h"

#include <QPalette>
#include <QProxyStyle>

class QAbstractButton;
class QToolButton;

// The application's style: Fusion, with the parts that must follow the theme drawn from its palette rather
// than from the desktop's: thin scrollbars in the muted colour, a solid accent focus ring, list selections as
// rounded fills in the selection colour, rounded search fields, borderless text buttons and plain rules in
// their widget's foreground role. Everything else a widget shows comes from the application palette, so
// widgets carry no colour in a style sheet (a sheet's colours are fixed when it is applied) and one
// QApplication::setPalette plus `setTheme` recolour every window.
// Thread: main thread only. Failure: none.
class ThemedStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit ThemedStyle(const ThemePalette &theme = ThemePalette::graphite());

    const ThemePalette &theme() const { return m_theme; }
    void setTheme(const ThemePalette &theme);

    // The line edit is drawn as a search field: a rounded fill of the card colour, its border in the accent
    // colour while it has the focus and a faint muted one otherwise.
    static void markAsSearchField(QWidget *field);
    static void paintSearchField(QPainter *painter, const QRectF &rect, const QPalette &palette, bool focused);
    // A flat push button whose foreground role is not ButtonText (Link, Mid, WindowText) is a borderless text
    // button: its label from the left in that role, no panel, no menu arrow and little more room than its text
    // needs. Makes it one.
    static void makeTextButton(QAbstractButton *button, QPalette::ColorRole role);
    // The tool button is drawn as a chip: a capsule in a tint of the accent, in the accent itself with
    // the highlighted text colour while checked.
    static void makeChip(QToolButton *button);
    // The tool button opens its menu without showing the small arrow that says so.
    static void hideMenuArrow(QToolButton *button);

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
                                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;

private:
    ThemePalette m_theme;
};
