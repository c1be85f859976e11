#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

class QBoxLayout;
class QLabel;
struct ThemePalette;

// A rounded card that is one button: the whole card takes clicks, Space and Return press it when focused,
// and a screen reader hears "‹title›: ‹line›". Its fill and border are read from the theme on every paint.
// Thread: main thread only. Failure: none; every text is plain text.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        std::function<QColor()> fill;
        std::function<QColor()> border;
        qreal radius = 10;
    };

    CardButton(const QString &title, const QString &line, Look look, const ThemePalette &palette, QWidget *parent);
    // Where the card's contents go.
    QBoxLayout *body() const { return m_body; }
    // A symbol from the desktop's icon theme, or nothing where the theme has none.
    static QLabel *symbol(const QString &iconName, int size, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    Look m_look;
    const ThemePalette &m_palette;
    QBoxLayout *m_body;
};
