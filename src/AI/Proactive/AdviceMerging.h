#pragma once

#include "Advice/Methodology.h"
#include "Advice/PageAdvice.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// How a page's advice and clean version grow while answers stream in without throwing away what the user
// already saw: lists merged by key (a final answer wins, a partial one is placed into the old list), lists
// merged by finding (the wording may change from one answer to the next), what of the stored advice survives
// a finished answer, and which advice items are traced to a line of the page (or of the call transcript) at
// all. Each new or changed item raises a marker once per exchange, so the panel lights it up once.
// Thread: main (the exchanges call it; everything here is pure but the markers' sink). Failure: none; absent
// lists count as empty, and without grounds nothing is grounded.
class AdviceMerging {
public:
    AdviceMerging() = delete;

    // The markers one exchange has already announced; the exchange holds it and hands it to each merge.
    struct SeenKeys {
        QSet<QString> keys;
    };
    using Seen = std::shared_ptr<SeenKeys>;
    // Takes an item's key.
    using Changed = std::function<void(const QString &key)>;

    // What a page's pass gave the AI and the rules: the page text, the call transcript (empty without one)
    // and the page's sales methodology.
    struct Grounds {
        QString body;
        QString heard;
        std::optional<Methodology> methodology;
    };

    // The page id, "|", the tag and "|" and the key; the advice flow's items carry their tag in their key
    // (kind "|" text), so an empty tag leaves it out.
    static QString marker(const QString &pageID, const QString &tag, const QString &key);
    // A `changed` callback that turns each key into its marker and hands a marker to `sink` only the first
    // time this exchange meets it.
    static Changed announcer(const Seen &seen, const QString &pageID, const QString &tag,
                             std::function<void(const QString &marker)> sink);

    // Merged by key. Every new item that is not equal to the old item of its key calls `changed`; a final
    // merge then gives the new list as it came, a partial one places each new item over the first of its key
    // in the result, or after the item placed last, and keeps the old items no new one matched.
    template <typename T, typename Key>
    static QList<T> merge(const QList<T> &old, const QList<T> &fresh, Key key, bool final,
                          const Changed &changed = {});

    // Merged by finding: a new item takes the place of the old item of its key, else of the first old item
    // not yet taken that `same` says describes the same finding (through `carry`), else it is inserted after
    // the item placed last. An empty new list leaves the old one.
    template <typename T, typename Key, typename Same, typename Carry>
    static QList<T> mergeAlike(const QList<T> &old, const QList<T> &fresh, Key key, Same same, Carry carry);

    // The advice to store when an answer is finished: the new advice, with what of the old one still holds
    // (checklist rows, findings reworded, done marks, unanswered questions for the next call, methodology
    // elements the new answer does not mention, the read and the note type when the new one has none).
    static PageAdvice keeping(const PageAdvice &old, const PageAdvice &fresh);

    // The items that can be traced to a line of the page or of the call transcript, each quoting that line,
    // owners and dates only as the line bears them out, no recommendations, background or other pages'
    // points; the first `limit` of them. Without grounds (no pass on the page) the items come back as given.
    static QList<AdviceItem> grounded(const QList<AdviceItem> &items, const Grounds *grounds,
                                      std::optional<qsizetype> limit);

    // A question, or a recommendation ending in "?": asked on the next call rather than shown as a point.
    static bool questionLike(const AdviceItem &item);

    // The action item merge of `keeping`: the new item in the old one's place, done when either was.
    static QList<ActionItem> mergeActions(const QList<ActionItem> &old, const QList<ActionItem> &fresh);
};

template <typename T, typename Key>
QList<T> AdviceMerging::merge(const QList<T> &old, const QList<T> &fresh, Key key, bool final,
                              const Changed &changed)
{
    // Inserted from the back, so that of several old items with one key the first is the one indexed.
    QHash<QString, qsizetype> firstOld;
    for (qsizetype i = old.size() - 1; i >= 0; --i)
        firstOld.insert(key(old[i]), i);
    for (const T &item : fresh) {
        const QString k = key(item);
        const auto found = firstOld.constFind(k);
        if ((found == firstOld.cend() || !(old[*found] == item)) && changed)
            changed(k);
    }
    if (final)
        return fresh;
    QList<T> result = old;
    qsizetype last = -1;
    for (const T &item : fresh) {
        const QString k = key(item);
        qsizetype at = -1;
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (key(result[i]) == k) {
                at = i;
                break;
            }
        }
        if (at >= 0) {
            result[at] = item;
        } else {
            at = std::min(result.size(), last + 1);
            result.insert(at, item);
        }
        last = at;
    }
    return result;
}

template <typename T, typename Key, typename Same, typename Carry>
QList<T> AdviceMerging::mergeAlike(const QList<T> &old, const QList<T> &fresh, Key key, Same same, Carry carry)
{
    if (fresh.isEmpty())
        return old;
    QList<T> result = old;
    QList<qsizetype> taken;
    qsizetype last = -1;
    for (const T &item : fresh) {
        const QString k = key(item);
        qsizetype at = -1;
        for (qsizetype i = 0; i < result.size() && at < 0; ++i) {
            if (key(result[i]) == k)
                at = i;
        }
        for (qsizetype i = 0; i < result.size() && at < 0; ++i) {
            if (!taken.contains(i) && same(result[i], item))
                at = i;
        }
        if (at >= 0) {
            result[at] = carry(result[at], item);
        } else {
            at = std::min(result.size(), last + 1);
            result.insert(at, item);
            for (qsizetype &position : taken) {
                if (position >= at)
                    ++position;
            }
        }
        taken.append(at);
        last = at;
    }
    return result;
}
