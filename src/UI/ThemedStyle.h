#pragma once

#include "App/ThemePalette.h"

#include <QProxyStyle>

// The application's style: Fusion, with the parts that must follow the theme drawn from its palette
// rather than from the desktop's: thin scrollbars in the muted colour, a solid accent focus ring, and
// list selections as rounded fills in the selection colour. Set once on the application; `setTheme`
// repaints the open windows, so no style sheet has to be set again. Main thread only.
class ThemedStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit ThemedStyle(const ThemePalette &theme = ThemePalette::graphite());

    const ThemePalette &theme() const { return m_theme; }
    void setTheme(const ThemePalette &theme);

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

private:
    ThemePalette m_theme;
};
