/*
 * Shows a folder on disk as a tree of its subfolders and Markdown files, with the name column
 * alone.
 */
#include "UI/StartWindow.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>

StartWindow::StartWindow(const QString &libraryRoot, QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Velt"));
    auto *model = new QFileSystemModel(this);
    model->setNameFilters({QStringLiteral("*.md")});
    // Files that don't match the filter are hidden; by default the model would show them greyed
    // out.
    model->setNameFilterDisables(false);
    model->setRootPath(libraryRoot);
    m_tree = new QTreeView(this);
    m_tree->setModel(model);
    m_tree->setRootIndex(model->index(libraryRoot));
    for (int c = 1; c < model->columnCount(); ++c)
        m_tree->hideColumn(c);
    m_tree->header()->hide();
    setCentralWidget(m_tree);
    resize(900, 640);
}
