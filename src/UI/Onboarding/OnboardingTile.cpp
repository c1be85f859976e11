#include "UI/Onboarding/OnboardingTile.h"

#include "App/Core/ThemePalette.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>

OnboardingTile::OnboardingTile(const QString &icon, const QString &name, const QString &line, bool selected,
                               const ThemePalette &palette, QWidget *parent)
    : QAbstractButton(parent), m_name(name), m_line(line), m_selected(selected), m_palette(palette)
{
    Q_UNUSED(icon);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name + QStringLiteral(": ") + line);
}

void OnboardingTile::setSelected(bool selected) { m_selected = selected; update(); }
QSize OnboardingTile::sizeHint() const { return {240, 128}; }
QSize OnboardingTile::minimumSizeHint() const { return {120, 128}; }
int OnboardingTile::heightForWidth(int) const { return 128; }
void OnboardingTile::paintEvent(QPaintEvent *) {}
void OnboardingTile::changeEvent(QEvent *event) { QAbstractButton::changeEvent(event); }
void OnboardingTile::restyle() {}
