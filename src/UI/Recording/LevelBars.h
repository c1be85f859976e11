#pragma once

#include <QString>
#include <QWidget>

// How many of a meter's five bars a level lights: one more for every 10 dB above -60 dB below full scale,
// all five from -20 dB on; none for silence, a negative level or not a number.
// Thread: any. Failure: none.
namespace LevelMeter {
constexpr int barCount = 5;
int bars(float level);
} // namespace LevelMeter

// A five-bar level meter behind a small symbol ("mic.fill", "speaker.wave.2.fill"): the bars grow from a
// common middle line, lit ones green. Its accessible name says how many are lit ("Microphone level 3 of 5").
// Thread: main thread only. Failure: none.
class LevelBars : public QWidget {
    Q_OBJECT
public:
    LevelBars(const QString &icon, QWidget *parent = nullptr);

    // Repaints only when the lit count changes: the meters are fed ten times a second.
    void setLevel(float level);
    int lit() const { return m_lit; }
    QString icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    int m_lit = 0;
};
