/*
 * Shows a list of ids through a text filter and reports the one the user picks. Changes from the
 * owner come in through `setModels` and `setCurrent` and stay silent; typing and the arrow keys go
 * through `pickRow`, which emits `picked` itself; clicks in the list are reported by the selection
 * model's signal. These paths share `m_quiet`: whoever moves the row in code sets it and then puts
 * the former value back, so a quiet call inside another one doesn't end the silence early.
 */
#include "UI/ConnectAI/ModelPicker.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>

ModelPicker::ModelPicker(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("modelPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_ids = new QStringListModel(this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_ids);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("modelSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search models"));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("modelList"));
    m_list->setAccessibleName(QStringLiteral("Models"));
    m_list->setModel(m_filter);
    // Every row is one line of the same font: the view lays out thousands without measuring each.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFixedHeight(160);
    column->addWidget(m_search);
    column->addWidget(m_list);
    setFocusProxy(m_search);
    connect(m_search, &QLineEdit::textChanged, this, &ModelPicker::search);
    // The view gets its selection model from `setModel`, so this connection has to come after it,
    // and another `setModel` call would leave it attached to the old one.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (!m_quiet && index.isValid())
            Q_EMIT picked(index.data().toString());
    });
}

void ModelPicker::setModels(const QStringList &ids)
{
    if (ids == m_ids->stringList())
        return;
    // Replacing the strings resets the model and drops the current row, so an owner that wants an
    // id picked calls `setCurrent` afterwards.
    const bool quiet = std::exchange(m_quiet, true);
    m_ids->setStringList(ids);
    m_quiet = quiet;
}

QStringList ModelPicker::models() const { return m_ids->stringList(); }

void ModelPicker::setCurrent(const QString &id)
{
    if (id == current())
        return;
    const int row = int(m_ids->stringList().indexOf(id));
    // `mapFromSource` gives an invalid index for a row the filter hides, which is how a hidden id
    // is told from an unknown one, whose row is -1.
    QModelIndex index = row < 0 ? QModelIndex() : m_filter->mapFromSource(m_ids->index(row));
    // The id the controller holds may be one the search hides: the search gives way rather than hide it.
    if (row >= 0 && !index.isValid()) {
        const bool quiet = std::exchange(m_quiet, true);
        // Clearing runs `search` at once through `textChanged`. As `m_quiet` is set, it only
        // widens the filter and picks nothing, and the row can then be mapped again.
        m_search->clear();
        m_quiet = quiet;
        index = m_filter->mapFromSource(m_ids->index(row));
    }
    const bool quiet = std::exchange(m_quiet, true);
    if (index.isValid()) {
        m_list->setCurrentIndex(index);
        m_list->scrollTo(index);
    } else {
        m_list->selectionModel()->clear();
    }
    m_quiet = quiet;
}

QString ModelPicker::current() const
{
    // A view can have a current row that isn't selected; only a row that is both counts as picked.
    const QModelIndex index = m_list->currentIndex();
    return index.isValid() && m_list->selectionModel()->isSelected(index) ? index.data().toString() : QString();
}

QStringList ModelPicker::shown() const
{
    QStringList out;
    out.reserve(m_filter->rowCount());
    for (int row = 0; row < m_filter->rowCount(); ++row)
        out.append(m_filter->index(row, 0).data().toString());
    return out;
}

void ModelPicker::search(const QString &text)
{
    // Read before the filter changes, because filtering can remove the picked row and move the
    // current one.
    const QString before = current();
    const bool fromUser = !m_quiet;
    // The view moves its current row as rows leave; which one counts is decided below.
    const bool quiet = std::exchange(m_quiet, true);
    // The text is matched literally, so "a.b" doesn't find "axb", and an empty text shows every
    // id.
    m_filter->setFilterFixedString(text.trimmed());
    m_quiet = quiet;
    if (!fromUser)
        return;
    // Typing picks the first id that holds it, unless the one picked before still shows.
    const int row = int(m_ids->stringList().indexOf(before));
    // With a1, b1, b2 and a1 picked, typing "b" hides a1, so b1 is picked and reported; typing "1"
    // keeps a1 and reports nothing. When no id matches, no pick is made and no signal sent.
    const QModelIndex kept = row < 0 ? QModelIndex() : m_filter->mapFromSource(m_ids->index(row));
    if (kept.isValid())
        pickRow(kept.row(), before);
    else if (m_filter->rowCount() > 0)
        pickRow(0, before);
}

void ModelPicker::pickRow(int row, const QString &before)
{
    const QModelIndex index = m_filter->index(row, 0);
    if (!index.isValid())
        return;
    // The view's own signal is held back and `picked` is sent below, compared with `before`: the
    // filter may already have moved the current row, so the view's idea of a change can't be
    // relied on.
    const bool quiet = std::exchange(m_quiet, true);
    m_list->setCurrentIndex(index);
    m_quiet = quiet;
    m_list->scrollTo(index);
    if (const QString id = index.data().toString(); !m_quiet && id != before)
        Q_EMIT picked(id);
}

bool ModelPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Up and Down in the search field move through the ids it leaves, so picking never leaves the keyboard.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int rows = m_filter->rowCount();
            if (rows > 0) {
                // Without a current row `at` is -1, so Down gives 0 and Up gives -2, clamped to 0.
                // On the last of three rows Down gives 3, clamped to 2: the same id, so no signal.
                // The check for rows above keeps the clamp's upper bound from falling below 0.
                const int at = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
                pickRow(std::clamp(at + (key == Qt::Key_Down ? 1 : -1), 0, rows - 1), current());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
