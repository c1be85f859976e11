#pragma once

#include <QAbstractButton>
#include <QString>

class QLabel;
struct ThemePalette;

// The large selectable choice card of the Getting Started screens: a freedesktop icon at the top left (text
// alone when the theme lacks it), the name and one wrapping line. The whole card is one focusable button
// (Space/Return press it); assistive technology reads a push button "‹name›: ‹line›", which acts at once,
// and a selected tile's description "Chosen".
// Thread: main thread only. Failure: none.
class OnboardingTile : public QAbstractButton {
    Q_OBJECT
public:
    // `palette` is the window's, which changes in place with the theme.
    OnboardingTile(const QString &icon, const QString &name, const QString &line, bool selected,
                   const ThemePalette &palette, QWidget *parent = nullptr);

    QString symbol() const { return m_icon; }
    QString name() const { return m_name; }
    QString line() const { return m_line; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();
    void describeSelection();

    QString m_icon;
    QString m_name;
    QString m_line;
    bool m_selected = false;
    const ThemePalette &m_palette;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
};
