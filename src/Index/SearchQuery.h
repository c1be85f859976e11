#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What one search of the library asks for: the typed text (read by ParsedQuery) and the search pane's
// filters. Plain values, free to cross threads; parsing accepts any text and never fails.
struct SearchQuery {
    enum class Scope { all, notebook, section, page };
    enum class Sort { relevance, title, modified, created };

    QString text;
    // Words any one of which a page must hold, in place of `text` when given: a question's words rather than
    // the query language. Each is quoted by the index, so a word never becomes an operator; a prefix matches
    // every word it begins, as a stem stands for its forms.
    struct AnyWord {
        QString text;
        bool prefix = false;
        bool operator==(const AnyWord &) const = default;
    };
    QList<AnyWord> anyOf;
    Scope scope = Scope::all;
    std::optional<QString> scopeID;
    QStringList tags;
    QStringList notebookIDs;
    std::optional<QDateTime> createdFrom;
    std::optional<QDateTime> createdTo;
    std::optional<QDateTime> modifiedFrom;
    std::optional<QDateTime> modifiedTo;
    bool hasOpenTodos = false;
    bool hasAttachments = false;
    Sort sort = Sort::relevance;
    int limit = 300;

    // Nothing to search: blank text (spaces and tabs only) and no filter; scope, sort and limit play no part.
    bool isEmpty() const;
    bool operator==(const SearchQuery &) const = default;
};

QString toRaw(SearchQuery::Scope scope);
std::optional<SearchQuery::Scope> scopeFromRaw(QStringView raw);
const QList<SearchQuery::Scope> &allScopes();
QString toRaw(SearchQuery::Sort sort);
std::optional<SearchQuery::Sort> sortFromRaw(QStringView raw);
const QList<SearchQuery::Sort> &allSorts();

// The search text read in the query language: words, "quoted phrases", -exclusions, OR, title:, tag:,
// and the last unquoted word as a prefix.
struct ParsedQuery {
    struct Word {
        QString text;
        bool operator==(const Word &) const = default;
    };
    struct Phrase {
        QString text;
        bool operator==(const Phrase &) const = default;
    };
    using Term = std::variant<Word, Phrase>;

    struct Item {
        Term term;
        std::optional<QString> column; // "title" when restricted to page titles
        bool negated = false;
        bool isLast = false; // the word matches as a prefix
        QString text() const;
        bool isWord() const { return term.index() == 0; }
        bool operator==(const Item &) const = default;
    };

    // A page matches when it matches every group, and a group when it matches any of its items.
    QList<QList<Item>> groups;
    QList<Item> negatives;
    QStringList tags; // normalised

    ParsedQuery() = default;
    explicit ParsedQuery(QStringView text);

    // The terms of the groups as typed: what to look for in a page opened from a result.
    QStringList revealTerms() const;
    bool operator==(const ParsedQuery &) const = default;

    // Horizontal white space: Unicode space separators and the tab.
    static QString trimHorizontal(QStringView text);
    static bool hasLetterOrNumber(QStringView text);
};

// Matches in a snippet are enclosed in these two control characters; views turn them into highlights.
inline constexpr QChar matchStart = QChar(0x0002);
inline constexpr QChar matchEnd = QChar(0x0003);

struct SearchResult {
    QString id;
    QString title;
    QString path;
    QString sectionID;
    QString notebookID;
    QDateTime created;
    QDateTime modified;
    QString snippet;
    double rank = 0; // bm25: smaller is better
    bool semantic = false;

    // The text of the first highlighted match, if the snippet has one.
    std::optional<QString> firstMatch() const;
    bool operator==(const SearchResult &) const = default;
};

struct SearchOutcome {
    QList<SearchResult> results;
    // A typed word -> the close spellings searched with it, best first, at most four.
    QHash<QString, QStringList> corrections;
    double elapsed = 0; // seconds
    bool operator==(const SearchOutcome &) const = default;
};
