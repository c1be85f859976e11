#pragma once

#include <QLayout>
#include <QList>

// Places its items left to right at their ideal sizes and wraps them like words; an item wider than the
// row stays whole on a row of its own. The same spacing separates items and rows. Main thread only.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;

    // The height the items take in a row of `width`, and, when `place` is set, puts them there.
    int arrange(const QRect &rect, bool place) const;

private:
    int m_spacing;
    QList<QLayoutItem *> m_items;
};
