#pragma once

#include "Advice/PageAdvice.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

// What one advice row shows, worked out afresh for every drawing: the action item it stands for, the key its
// glow is stamped under, where its source line leads, the quote's tooltip and the kind's symbol.
// Thread: any (pure). Failure: none.
namespace AdviceRowRules {

// The page id, "|", the kind's raw value, "|" and the text: the key a pass stamps in the engine's highlights.
QString highlightKey(const QString &pageID, const AdviceItem &item);
// The same for a checklist row, whose "kind" is "check".
QString checklistKey(const QString &pageID, const ChecklistItem &item);

// The first stored action item with exactly the row's text, with its index; else one made from the row.
struct MatchedAction {
    ActionItem item;
    std::optional<qsizetype> index;
    bool operator==(const MatchedAction &) const = default;
};
MatchedAction matchedAction(const AdviceItem &item, const QList<ActionItem> &stored);
// An action item reads as its owner, text and due date; every other kind as its text.
QString text(const AdviceItem &item, const MatchedAction &matched);
bool struckThrough(const AdviceItem &item, const MatchedAction &matched);

// Where the row says its point comes from; on a recorded page a quote the page does not hold came from the call.
QString sourceLabel(const AdviceItem &item, const QString &body, bool recorded);

enum class Source {
    // A button that opens the page the point comes from.
    otherPage,
    // Plain text, nothing to click.
    plain,
    // "From the call": plain text with the quote as its tooltip.
    call,
    // A button that scrolls the editor to the quote.
    reveal,
};
Source source(const AdviceItem &item, const QString &body, bool recorded);
// The quote without its Markdown marker, cut at 90 characters, between curly quotes; empty without a quote.
QString quoteTooltip(const std::optional<QString> &quote);

// The symbol's name for every kind but action items (which show a checkbox), and whether it is drawn in the
// warning colour rather than the AI's.
QString symbolName(AdviceItem::Kind kind);
bool warns(AdviceItem::Kind kind);

} // namespace AdviceRowRules

// The soft glow over an item a pass has just brought. Only a stamp younger than `fresh` lights a row as it
// comes into view, so scrolling back to an older item never lights it again.
// Thread: any (pure). Failure: none.
namespace FreshGlow {

inline constexpr std::chrono::milliseconds fresh{2000};
inline constexpr double opacity = 0.22;
// Before the fade starts, and how long it takes.
inline constexpr std::chrono::milliseconds fadeDelay{40};
inline constexpr std::chrono::milliseconds fade{2000};
// With reduced motion the glow stays this long and then goes at once.
inline constexpr std::chrono::milliseconds stillFor{700};

bool glows(const std::optional<QDateTime> &stamp, const QDateTime &now);

} // namespace FreshGlow
