#include "UI/AI/AIStatusColours.h"

#include <QWidget>

namespace AIStatusColours {

RGBColor orange() { return 0xF59E0B; }
RGBColor green() { return 0x30A46C; }

RGBColor readable(RGBColor colour, RGBColor background, RGBColor towards, double least)
{
    for (int step = 0; step <= 20; ++step) {
        const RGBColor tried = Theme::mix(towards, colour, step / 20.0);
        if (Theme::contrast(tried, background) >= least)
            return tried;
    }
    return towards;
}

QColor on(RGBColor colour, const ThemePalette &palette, RGBColor background)
{
    return QColor::fromRgb(QRgb(readable(colour, background, palette.text)));
}

void paintCard(QWidget *banner, const ThemePalette &palette)
{
    QPalette colours = banner->palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(QRgb(palette.card)));
    colours.setColor(QPalette::WindowText, QColor::fromRgb(QRgb(palette.text)));
    banner->setPalette(colours);
}

} // namespace AIStatusColours
