#pragma once

#include "AI/Setup/Illustrations.h"

#include <QWidget>
#include <optional>

struct ThemePalette;

// The small picture above a guided step: a symbol card or a mock of what the user is about to see, painted
// from the theme's roles on every paint, so a theme change recolours it without anything being rebuilt. It is
// decoration: no focus, no clicks, and screen readers are told it isn't there.
// Thread: main thread only. Failure: none; an unknown picture name draws the browser mock.
class StepIllustration : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 140;

    StepIllustration(const ThemePalette &palette, QWidget *parent = nullptr);

    // Repaints only when something the picture shows changed.
    void setStep(std::optional<SetupOptionID> option, const ConnectHelp::Step &step, const QString &host);
    const Illustrations::Illustration &picture() const { return m_picture; }
    QString addressText() const;
    QString mockKey() const;

    QSize sizeHint() const override { return {420, kHeight}; }
    QSize minimumSizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSymbolCard(QPainter &p, const QRectF &card);
    void paintFinder(QPainter &p, const QRectF &card);
    void paintPasteMock(QPainter &p, const QRectF &card);
    void paintBrowser(QPainter &p, const QRectF &card);
    void paintMenuMock(QPainter &p, const QRectF &area);

    const ThemePalette &m_palette;
    std::optional<SetupOptionID> m_option;
    QString m_host;
    Illustrations::Illustration m_picture;
};
