#pragma once

#include "Storage/LibraryModel.h"


#include <QWidget>

class PageActions;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

// The page's tags as chips with a remove button each, and "Add Tag". Every change goes to the page actions as
// the page's whole new tag list; the chips show what the snapshot holds after the reload.
// Thread: main thread only. Failure: none of its own (the page actions report a change that fails).
class TagEditor : public QWidget {
    Q_OBJECT
public:
    explicit TagEditor(PageActions &actions, QWidget *parent = nullptr);

    void setPage(const PageInfo &page);
    QLineEdit *newTagField() const { return m_field; }
    QPushButton *addButton() const { return m_add; }
    // The chip's remove button for a tag; null when the tag has no chip.
    QPushButton *removeButton(const QString &tag) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips();
    void setAdding(bool adding);

    PageActions &m_actions;
    PageInfo m_page;
    QHBoxLayout *m_chips = nullptr;
    QPushButton *m_add = nullptr;
    QLineEdit *m_field = nullptr;
};
