#pragma once

#include <QLineEdit>

class SidebarFilter;

// The section finder's field at the top of the sidebar, bound to the finder: Down and Up move the highlight,
// Return opens the highlighted section, Escape empties the query and gives up the focus.
// Thread: main thread only. Failure: none.
class SidebarFilterField : public QLineEdit {
    Q_OBJECT
public:
    explicit SidebarFilterField(SidebarFilter &filter, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void takeRequestedFocus();

    SidebarFilter &m_filter;
};
