#pragma once

#include <QWidget>

class QLineEdit;
class QListView;
class QSortFilterProxyModel;
class QStringListModel;

// The list of a service's models to pick from, with a search field over it: a service may list thousands, so
// the list is a view over one model of their ids, filled in one go, and typing narrows it to the ids holding
// the typed text, the first of them picked. A pick that changes the id says `picked`; setting the list or the current id
// from the controller says nothing, so the controller never hears back what it set.
// Thread: main thread only. Failure: none; an id not in the list leaves no row picked.
class ModelPicker : public QWidget {
    Q_OBJECT
public:
    explicit ModelPicker(QWidget *parent = nullptr);

    // Does nothing when the list is the one shown, so a redraw keeps what was typed and where the list is.
    void setModels(const QStringList &ids);
    QStringList models() const;
    void setCurrent(const QString &id);
    // The picked id, or empty when none is.
    QString current() const;
    // The ids the search leaves, in the list's order.
    QStringList shown() const;

    QLineEdit *searchField() const { return m_search; }
    QListView *list() const { return m_list; }

Q_SIGNALS:
    void picked(const QString &id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(const QString &text);
    // Says `picked` when the row's id isn't `before`.
    void pickRow(int row, const QString &before);

    QStringListModel *m_ids;
    QSortFilterProxyModel *m_filter;
    QLineEdit *m_search;
    QListView *m_list;
    bool m_quiet = false;
};
