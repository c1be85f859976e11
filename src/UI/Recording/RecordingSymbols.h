#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

// The recording views' small symbols ("record.circle", "stop.circle.fill", "mic.fill", "mic.slash",
// "speaker.wave.2.fill", "waveform", "xmark"), drawn rather than taken from an icon theme, so that a bare
// desktop shows them too and each takes the colour it is asked for.
// Thread: main thread only. Failure: an unknown name draws a dot.
namespace RecordingSymbols {
// Draws `symbol` filling `box` (a square reads best).
void paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &colour);
} // namespace RecordingSymbols

// One symbol at a fixed size, in a colour of its own or, without one, in the palette's muted text colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &symbol, int size, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setColour(const QColor &colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    QColor m_colour;
};
