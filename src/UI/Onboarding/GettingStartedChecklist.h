#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class Prefs;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct ThemePalette;

// The "Getting started" card at the foot of the sidebar: the four first things to do, ticked as the settings
// that record them turn true, the first two opening their windows ("connect-ai", "bring-notes") even when
// ticked, and a close button that hides it for good. It redraws whenever one of its five settings changes,
// whoever wrote it, and takes no space once hidden or done.
// Thread: main thread only. Failure: none; a setting of the wrong type reads as not done.
class GettingStartedChecklist : public QWidget {
    Q_OBJECT
public:
    // `palette` is the window's, which changes in place with the theme.
    GettingStartedChecklist(Prefs &prefs, const ThemePalette &palette, std::function<void(const QString &)> openWindow,
                            QWidget *parent = nullptr);

    QPushButton *closeButton() const { return m_close; }
    // The rows in order: a button for the first two, a label for the others.
    QList<QWidget *> rows() const { return m_rows; }

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Prefs &m_prefs;
    const ThemePalette &m_palette;
    std::function<void(const QString &)> m_openWindow;
    QVBoxLayout *m_column;
    QLabel *m_heading;
    QPushButton *m_close;
    QList<QWidget *> m_rows;
};
