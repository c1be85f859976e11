/*
 * Mirrors the selected section's pages as list rows and passes the user's acts on to the library.
 * Signals from the library and the selection lead to refresh(), which reads the rows again and
 * either resets the model for another section or edits the shown rows step by step. Moves,
 * deletions and renames go to LibraryOperations without touching m_rows, so their effect shows
 * when the rows are next read. Snippets take a separate path: texts read from the search index are
 * cached for one section and looked up while a row is painted. Multi-selection and the open page
 * live in Selection, and data() consults it for each row.
 */
#include "App/Organize/PageListModel.h"

#include "App/Editing/EditorSession.h"
#include "App/Operations/LibraryOperations.h"
#include "App/Library/LibrarySession.h"
#include "App/Editing/LibraryUndo.h"
#include "App/Search/IndexReads.h"
#include "App/Core/NamedColors.h"
#include "App/Search/SearchIndexSession.h"
#include "App/Library/Selection.h"
#include "Index/SQLiteDB.h"
#include "Storage/LibrarySnapshot.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {
const QString kUntitled = QStringLiteral("Untitled");
// Counted in graphemes, not in UTF-16 units.
constexpr int kSnippetLength = 120;
constexpr int kShownTags = 3;
// At most one of two different lines is the title, and a repeated line is skipped or taken on its first showing.
constexpr int kSnippetSourceLines = 2;

const QRegularExpression &lineBreaks()
{
    // Snippet sources are made on the index's reader thread too.
    static thread_local const QRegularExpression breaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    return breaks;
}

// Cuts at user-perceived characters, so that an emoji sequence or a letter with combining marks is
// not split.
QString firstGraphemes(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() != -1)
        ++taken;
    // Stopping short of `count` means the text ran out and is returned whole. With a count of 3,
    // "ab" stops at 2 and stays "ab", while "abcd" stops at position 3 and gives "abc".
    return taken < count ? text : text.left(finder.position());
}

// Narrower than QString::trimmed(), which would also take other white space such as no-break
// spaces.
QString trimSpacesAndTabs(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}
} // namespace

PageListModel::PageListModel(LibrarySession &library, Selection &selection, EditorSession &editor,
                             LibraryOperations &operations, LibraryUndo &undo, QObject *parent)
    : QAbstractListModel(parent), m_library(library), m_selection(selection), m_editor(editor),
      m_operations(operations), m_undo(undo)
{
    connect(&m_library, &LibrarySession::libraryChanged, this, &PageListModel::followLibrary);
    connect(&m_selection, &Selection::sidebarSelectionChanged, this, &PageListModel::refresh);
    connect(&m_selection, &Selection::selectedPageIDChanged, this, &PageListModel::refresh);
    // Gathering pages changes how rows look but not which rows there are, so the section is not
    // read again.
    connect(&m_selection, &Selection::selectedPageOrderChanged, this, &PageListModel::refreshValues);
    refresh();
}

void PageListModel::followLibrary()
{
    // Pages of other sections changing leave these rows as they are: nothing to read, nothing to redraw.
    const std::optional<QSet<QString>> &changed = m_library.changedSections();
    // An empty `changed` names no sections and is taken to mean that anything may have changed.
    // The last condition catches a selection that has moved on while m_sectionID still names the
    // old section.
    if (changed && m_sectionID && !changed->contains(*m_sectionID) && m_selection.selectedSectionID() == m_sectionID)
        return;
    refresh();
}

void PageListModel::refresh()
{
    const std::optional<QString> section = m_selection.selectedSectionID();
    QList<Sorting::PageRow> rows = section ? m_operations.pageRows(*section) : QList<Sorting::PageRow>();
    // Another section shares no rows worth keeping, so the model is reset. The section and its
    // rows change together inside the reset, and rowsReplaced() follows when both are in place.
    if (section != m_sectionID) {
        beginResetModel();
        m_sectionID = section;
        m_rows = std::move(rows);
        endResetModel();
        Q_EMIT rowsReplaced();
        return;
    }
    if (rows != m_rows)
        updateRows(rows);
    // Runs even when the rows are equal, because values such as SelectedRole come from outside
    // m_rows. It also announces the new values that updateRows() stores without a signal.
    refreshValues();
}

void PageListModel::updateRows(const QList<Sorting::PageRow> &rows)
{
    // Works by id in two passes and relies on an id standing once in a list. From A B C D to A D B
    // E: C is removed, D moves up to place 1, B is then already in place 2, and E is inserted at
    // place 3.
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const Sorting::PageRow &row : rows)
        wanted.insert(row.id());
    // Rows that went, in runs from the bottom up, so that the places above stay put.
    for (int last = int(m_rows.size()) - 1; last >= 0; --last) {
        if (wanted.contains(m_rows[last].id()))
            continue;
        int first = last;
        while (first > 0 && !wanted.contains(m_rows[first - 1].id()))
            --first;
        // The begin and end calls must enclose each change to m_rows, with positions as they are
        // before it; views and persistent indexes follow these calls.
        beginRemoveRows({}, first, last);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        // The loop's own step then goes on to the row above the removed run.
        last = first;
    }
    // Then, top down, each place gets its row: already there, moved up from below, or new.
    for (int i = 0; i < rows.size(); ++i) {
        if (i < m_rows.size() && m_rows[i].id() == rows[i].id()) {
            m_rows[i] = rows[i];
            continue;
        }
        // Places before i are settled, so the search looks below i. That also keeps `from` greater
        // than i, as beginMoveRows() refuses a move of a row onto itself.
        int from = -1;
        for (int j = i + 1; j < m_rows.size(); ++j)
            if (m_rows[j].id() == rows[i].id()) {
                from = j;
                break;
            }
        if (from > i) {
            beginMoveRows({}, from, from, {}, i);
            m_rows.move(from, i);
            endMoveRows();
            // The move carried the old record along; the new one may differ in title, depth or
            // other values.
            m_rows[i] = rows[i];
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, rows[i]);
            endInsertRows();
        }
    }
}

void PageListModel::refreshValues()
{
    // An empty list has no valid first index to report. Without a list of roles, the signal covers
    // all of them.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void PageListModel::indexChanged() { refreshValues(); }

void PageListModel::readSnippetsFrom(SearchIndexSession &session)
{
    // The functions below keep a reference to these reads, so `session` has to outlive the use of
    // plainText.
    IndexReads &reads = session.reads();
    static const QString prefix = QStringLiteral("pageListSnippets:");
    const auto ask = [&reads](const QString &section) {
        // The inner function runs on the reader thread, so it takes the section by value and
        // touches no member of the model.
        return reads.value(prefix + section, [section](SQLiteDB &db) {
            QVariantHash texts;
            // One query fetches the whole section, so painting a row costs a hash lookup instead
            // of a query. Each text is cut down by snippetSource() before it is kept.
            db.query(QStringLiteral("SELECT id, plain FROM pages WHERE section_id = ?"), {section}, true,
                     [&](const SQLiteDB::Row &row) { texts.insert(row.text(0), snippetSource(row.text(1))); });
            return QVariant(texts);
        });
    };
    plainText = [this, ask](const QString &pageID) -> std::optional<QString> {
        if (!m_sectionID)
            return std::nullopt;
        const QString section = *m_sectionID;
        // Asked while painting: the texts are taken as they are, the rows being drawn already.
        if (m_snippetSection != section)
            if (const std::optional<QVariant> fresh = ask(section)) {
                // Set directly and not through takeSnippetTexts(), which would announce changed
                // rows in the middle of painting.
                m_snippetSection = section;
                m_snippetTexts = fresh->toHash();
            }
        // The request may have brought nothing yet, and the cache then still holds another
        // section's texts. The row goes without a snippet until the answer arrives through
        // ready().
        if (m_snippetSection != section)
            return std::nullopt;
        const auto found = m_snippetTexts.constFind(pageID);
        return found == m_snippetTexts.cend() ? std::nullopt : std::optional<QString>(found->toString());
    };
    // A new index revision only asks again; the rows are drawn when the answer lands, and only those whose
    // text changed, so the many revisions of a first build don't repaint the list each time.
    const auto follow = [this, ask] {
        if (!m_sectionID)
            return;
        // With no answer at hand the old texts stay; ready() calls this again when one lands.
        if (const std::optional<QVariant> fresh = ask(*m_sectionID))
            takeSnippetTexts(*m_sectionID, fresh->toHash());
    };
    connect(&reads, &IndexReads::ready, this, [this, follow](const QString &key) {
        // Answers to other keys are passed over, including those for a section the user has left
        // in the meantime.
        if (m_sectionID && key == prefix + *m_sectionID)
            follow();
    });
    connect(&session, &SearchIndexSession::indexRevisionChanged, this, follow);
    // Asks at once, without waiting for a new revision or the first painted row.
    follow();
}

void PageListModel::takeSnippetTexts(const QString &section, const QVariantHash &texts)
{
    // Both members take their new values before any signal goes out, because a view may call
    // data() from within dataChanged; the old values are kept for the comparison.
    const bool sameSection = std::exchange(m_snippetSection, section) == section;
    const QVariantHash before = std::exchange(m_snippetTexts, texts);
    if (!sameSection)
        return refreshValues();
    for (int row = 0; row < m_rows.size(); ++row) {
        const QString &id = m_rows[row].id();
        // A missing id yields an invalid value, so a text that appears or disappears counts as a
        // change too.
        if (before.value(id) != texts.value(id))
            Q_EMIT dataChanged(index(row), index(row));
    }
}

// For "Plan", an empty line, "Plan", " Buy milk" and "More" this gives "Plan" and "Buy milk".
// snippet() then shows "Buy milk" for a page titled "Plan", and "Plan" for a page with another
// title.
QString PageListModel::snippetSource(const QString &plainText)
{
    QStringList lines;
    for (const QString &line : plainText.split(lineBreaks(), Qt::SkipEmptyParts)) {
        const QString trimmed = trimSpacesAndTabs(line);
        // Lines are compared in their shortened form, so two long lines with the same first 120
        // graphemes count as one.
        if (trimmed.isEmpty() || lines.contains(firstGraphemes(trimmed, kSnippetLength)))
            continue;
        lines << firstGraphemes(trimmed, kSnippetLength);
        if (lines.size() == kSnippetSourceLines)
            break;
    }
    // The line break lets snippet() split the lines apart again.
    return lines.join(u'\n');
}

QStringList PageListModel::rowOrder() const
{
    QStringList ids;
    ids.reserve(m_rows.size());
    for (const auto &row : m_rows)
        ids << row.id();
    return ids;
}

// Searches from the top and gives -1 for a page that is not shown; callers use that as the test
// for membership.
int PageListModel::rowOf(const QString &pageID) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id() == pageID)
            return i;
    return -1;
}

QModelIndex PageListModel::indexOfID(const QString &id) const
{
    const int row = rowOf(id);
    return row < 0 ? QModelIndex() : index(row);
}

// The list is flat for the view, so no row has children; subpages are told apart by their depth
// value.
int PageListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant PageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Sorting::PageRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return row.page.title.isEmpty() ? kUntitled : row.page.title;
    case Qt::EditRole:
        // The real title, so that an untitled page is not offered for editing with the placeholder
        // as its text.
        return row.page.title;
    case PageIDRole:
        return row.id();
    case DepthRole:
        return row.depth;
    case TopLevelRole:
        return row.depth == 0;
    case StripeRole:
        if (const auto stripe = NamedColors::color(row.page.color))
            return QVariant::fromValue(*stripe);
        return {};
    case SnippetRole:
        if (const auto line = preview(row.page))
            return *line;
        return {};
    case FactsRole:
        return facts(row.page, QLocale());
    case PinnedRole:
        return row.page.pinned;
    case SelectedRole:
        // The multi-selection is empty while a single page is selected, so the open page has to be
        // tested separately.
        return row.id() == m_selection.selectedPageID() || m_selection.selectedPageOrder().contains(row.id());
    case RenamingRole:
        return m_renamingID == row.id();
    default:
        return {};
    }
}

Qt::ItemFlags PageListModel::flags(const QModelIndex &index) const
{
    // Drops land between rows (a drop on a row means before it); the empty area below the rows takes them too.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
}

QStringList PageListModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData *PageListModel::mimeData(const QModelIndexList &indexes) const
{
    // One page travels, as the sidebar's rows expect; the first of a dragged selection stands for it.
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.row() < m_rows.size()) {
            auto *data = new QMimeData;
            data->setText(dragText(m_rows[index.row()].id()));
            // The caller takes ownership of the new object.
            return data;
        }
    }
    return nullptr;
}

std::optional<QString> PageListModel::pageOfDragText(const QString &text)
{
    static const QString prefix = QStringLiteral("page:");
    // The prefix alone names no page and is refused: "page:ab" gives "ab", "page:" gives nothing.
    if (!text.startsWith(prefix) || text.size() == prefix.size())
        return std::nullopt;
    return text.mid(prefix.size());
}

bool PageListModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int, const QModelIndex &) const
{
    // Only this list's own rows: pages of other sections and files are the sidebar's and the editor's business.
    if (!data || action != Qt::MoveAction || !data->hasText())
        return false;
    const auto page = pageOfDragText(data->text());
    return page && rowOf(*page) >= 0;
}

bool PageListModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                 const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // Both results can be used unchecked, as canDropMimeData() has found a page id in the text and
    // its row in the list.
    const int from = rowOf(*pageOfDragText(data->text()));
    // Counted in rows as they stand before the move. A drop on a row means before that row, and
    // one in the empty area means after the last.
    const int destination = parent.isValid() ? parent.row() : (row < 0 ? int(m_rows.size()) : row);
    // The block is the row and the deeper rows straight after it. For depths 0, 1, 0 and the first
    // row dragged, blockEnd is 2: destinations 0 to 2 change nothing, and 3 moves the page to the
    // end.
    int blockEnd = from + 1;
    while (blockEnd < m_rows.size() && m_rows[blockEnd].depth > m_rows[from].depth)
        ++blockEnd;
    // A row let go where it stands (or among its own subpages) moves nothing: no step, and no page is
    // renumbered, nor a sorted section turned manual, by a drag that changed its mind.
    if (destination >= from && destination <= blockEnd)
        return true;
    movePages({from}, destination);
    return true;
}

void PageListModel::movePages(const QList<int> &offsets, int destination)
{
    if (m_sectionID)
        m_operations.movePages(*m_sectionID, offsets, destination);
}

void PageListModel::createPage()
{
    if (m_sectionID)
        m_operations.createPage(*m_sectionID, kUntitled, QString(), std::nullopt, {}, std::nullopt, true);
}

void PageListModel::undo() { m_undo.undoCommand(); }
void PageListModel::redo() { m_undo.redoCommand(); }

// ---------------------------------------------------------------- Row values

PageListModel::RowValues PageListModel::rowValues(const PageInfo &page, int depth, const QLocale &locale) const
{
    // The values are matched by position, so their order must follow the fields of RowValues.
    return {page.id,
            page.title.isEmpty() ? kUntitled : page.title,
            depth,
            NamedColors::color(page.color),
            preview(page),
            facts(page, locale),
            page.pinned};
}

std::optional<QString> PageListModel::preview(const PageInfo &page) const
{
    if (!plainText)
        return std::nullopt;
    const std::optional<QString> text = plainText(page.id);
    // Nothing comes back when the page has no stored text, or when each non-blank line of it
    // equals the title.
    return text ? snippet(*text, page.title) : std::nullopt;
}

std::optional<QString> PageListModel::snippet(const QString &plainText, const QString &title)
{
    for (const QString &line : plainText.split(lineBreaks(), Qt::SkipEmptyParts)) {
        const QString trimmed = trimSpacesAndTabs(line);
        // The title is passed over wherever it stands, not just on the first line.
        if (!trimmed.isEmpty() && trimmed != title)
            return firstGraphemes(trimmed, kSnippetLength);
    }
    return std::nullopt;
}

QString PageListModel::facts(const PageInfo &page, const QLocale &locale)
{
    QStringList parts;
    // Converted to local time before the date is taken, as the day may differ near midnight. A
    // page without a valid creation date shows its tags alone.
    if (page.created.isValid())
        parts << locale.toString(page.created.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
    QStringList tags;
    // With four tags a, b, c and d, the text ends in "#a #b #c".
    for (const QString &tag : page.tags.mid(0, kShownTags))
        tags << QStringLiteral("#") + tag;
    if (!tags.isEmpty())
        parts << tags.join(u' ');
    return parts.join(QStringLiteral("  "));
}

// ---------------------------------------------------------------- Selection

QSet<QString> PageListModel::selectedIDs() const
{
    const QStringList &order = m_selection.selectedPageOrder();
    // A gathering counts from two pages on; select() stores an empty order for fewer.
    if (order.size() >= 2)
        return QSet<QString>(order.cbegin(), order.cend());
    if (const auto &open = m_selection.selectedPageID())
        return {*open};
    return {};
}

void PageListModel::select(const QSet<QString> &ids, const QStringList &rowOrder)
{
    // Pages already gathered keep their order and new ones follow in row order. With C, A gathered
    // and A, B, C now selected, the result is C, A, B.
    QStringList kept;
    for (const QString &id : m_selection.selectedPageOrder())
        if (ids.contains(id))
            kept << id;
    const std::optional<QString> &open = m_selection.selectedPageID();
    // A gathering that begins from the open page starts with it.
    if (kept.isEmpty() && open && ids.contains(*open) && ids.size() >= 2)
        kept << *open;
    QStringList order = kept;
    for (const QString &id : rowOrder)
        if (ids.contains(id) && !kept.contains(id))
            order << id;
    // Fewer than two ids clear the gathering. A single id then opens its page unless it is open
    // already, while an empty set leaves the open page as it is.
    m_selection.setSelectedPageOrder(ids.size() >= 2 ? order : QStringList());
    if (ids.size() == 1 && *ids.cbegin() != open)
        m_editor.openPageByID(*ids.cbegin(), false);
}

QStringList PageListModel::pagesToTrash() const
{
    // Returns the pages in the order they were gathered, unlike selectedIDs(), which gives a set.
    if (m_selection.selectedPageOrder().size() >= 2)
        return m_selection.selectedPageOrder();
    if (const auto &open = m_selection.selectedPageID())
        return {*open};
    return {};
}

void PageListModel::trashSelected()
{
    const QStringList pages = pagesToTrash();
    if (!pages.isEmpty())
        m_operations.deletePages(pages);
}

// ---------------------------------------------------------------- Inline rename

void PageListModel::setRenamingID(const std::optional<QString> &id)
{
    // Stops here for an unchanged id, so that renamingIDChanged() stands for a real change.
    if (id == m_renamingID)
        return;
    // m_renamingID changes before the signals, so that data() already answers with the new state.
    // The previous row is announced too, as it has to drop its field.
    const std::optional<QString> previous = m_renamingID;
    m_renamingID = id;
    // An id without a row in this list is passed over, but renamingIDChanged() still goes out for
    // it.
    for (const auto &changed : {previous, id})
        if (changed)
            if (const QModelIndex index = indexOfID(*changed); index.isValid())
                Q_EMIT dataChanged(index, index, {RenamingRole});
    Q_EMIT renamingIDChanged();
}

void PageListModel::renameOpenPage()
{
    if (const std::optional<QString> &open = m_selection.selectedPageID())
        setRenamingID(*open);
}

void PageListModel::commitRename(const QString &pageID, const QString &draft)
{
    // Also returns when no rename is going on, since an empty optional differs from any id.
    if (m_renamingID != pageID)
        return;
    // Clearing the id comes first, so a second commit for the same page stops at the check above.
    // The queued call owns copies of the id and the draft, and it is dropped if the model is
    // destroyed before it runs.
    setRenamingID(std::nullopt);
    // After the row's editor has gone: the rename reads the section again, which may move rows under it.
    QMetaObject::invokeMethod(
        this, [this, pageID, draft] { m_operations.renamePage(pageID, draft); }, Qt::QueuedConnection);
}
