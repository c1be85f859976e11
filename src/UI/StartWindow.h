#pragma once

#include <QMainWindow>

class QTreeView;

// A plain view of the library's folders and pages; the real main window replaces it.
class StartWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StartWindow(const QString &libraryRoot, QWidget *parent = nullptr);

private:
    QTreeView *m_tree = nullptr;
};
