/*
 * Reworks a page's advice in one pass whose steps build on each other. The flow is first cut down
 * to grounded points without instruction text, then open task lines are added, and the stored
 * action items are matched against the result. Rule hints, the read and the checklist follow, and
 * the next questions come last because they need the finished methodology elements. The page body
 * is the common yardstick: it grounds points, settles checklist verdicts, supplies evidence and
 * decides which action items are tasks on the page.
 */
#include "AI/Proactive/AdviceFinishing.h"

#include "AI/Proactive/PassText.h"
#include "Advice/AdviceRules.h"
#include "Advice/IcuRegex.h"
#include "Advice/ModeTemplates.h"
#include "Advice/NextQuestions.h"
#include "Advice/NoteMode.h"
#include "Advice/PolishedMerge.h"
#include "Advice/TextUnits.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

using Kind = AdviceItem::Kind;

const qsizetype kShownLimit = 16;
const qsizetype kGapHints = 4;

QList<AdviceItem> ofKind(const QList<AdviceItem> &items, Kind kind)
{
    QList<AdviceItem> out;
    std::copy_if(items.cbegin(), items.cend(), std::back_inserter(out),
                 [kind](const AdviceItem &item) { return item.kind == kind; });
    return out;
}

// Whether an action the advice holds already stands for a task line of the page.
bool covers(const AdviceItem &action, const QString &line, const QString &cleaned)
{
    if (action.quote == line)
        return true;
    const QSet<QString> a = AdviceRules::words(action.text);
    const QSet<QString> b = AdviceRules::words(cleaned);
    // Without words on one side the share below would divide by zero, so the normalized texts are
    // compared instead.
    if (a.isEmpty() || b.isEmpty())
        return AdviceRules::normalized(action.text) == AdviceRules::normalized(cleaned);
    const qsizetype shared = QSet<QString>(a).intersect(b).size();
    // The share is taken of the smaller set, so a short action inside a long task line still
    // counts. With 4 and 9 words, 3 in common give 0.75 and cover the line; 2 give 0.5 and do not.
    return double(shared) / double(std::min(a.size(), b.size())) >= 0.75;
}

AdviceItem fromTaskLine(const QString &line)
{
    AdviceItem item;
    item.kind = Kind::action;
    item.text = AdviceRules::taskText(line);
    item.quote = line;
    item.owner = AdviceRules::owner(line);
    if (const auto date = IcuRegex::first(line, AdviceRules::datePattern()))
        item.due = date->groups.value(0);
    item.byRules = true;
    return item;
}

// The stored action items kept in step with the advice's actions: reworded to them, merged, and completed.
QList<ActionItem> stepActions(const QList<ActionItem> &stored, const QList<AdviceItem> &shown,
                              const QList<AdviceItem> &whole)
{
    // Shown actions come first, so when several say the same thing a stored item takes the wording
    // of a shown one. Those from `whole` keep an item alive whose action did not make the shown
    // list.
    const QList<AdviceItem> actions = ofKind(shown, Kind::action) + ofKind(whole, Kind::action);
    QList<ActionItem> kept;
    for (ActionItem item : stored) {
        const bool exact = std::any_of(actions.cbegin(), actions.cend(),
                                       [&](const AdviceItem &a) { return a.text == item.text; });
        if (!exact) {
            const auto same = std::find_if(actions.cbegin(), actions.cend(), [&](const AdviceItem &a) {
                return AdviceRules::sameFinding(item.text, a.text);
            });
            // No action says this any more, so the stored item goes, ticked or not.
            if (same == actions.cend())
                continue;
            item.text = same->text;
        }
        // Rewording can give two stored items the same text. They become one, ticked if either
        // was: an open one followed by a ticked one leaves a single ticked item.
        const auto first = std::find_if(kept.begin(), kept.end(), [&](const ActionItem &k) { return k.text == item.text; });
        if (first != kept.end())
            first->done = first->done || item.done;
        else
            kept.append(item);
    }
    // Owner and due date follow the shown action, even when it has none. An item matched only in
    // `whole` keeps its stored ones.
    const QList<AdviceItem> shownActions = ofKind(shown, Kind::action);
    for (ActionItem &item : kept) {
        const auto from = std::find_if(shownActions.cbegin(), shownActions.cend(),
                                       [&](const AdviceItem &a) { return a.text == item.text; });
        if (from != shownActions.cend()) {
            item.owner = from->owner;
            item.due = from->due;
        }
    }
    for (const AdviceItem &a : shownActions) {
        const bool there = std::any_of(kept.cbegin(), kept.cend(), [&](const ActionItem &k) { return k.text == a.text; });
        // A shown action without a stored item starts unticked.
        if (!there)
            kept.append(ActionItem{a.text, a.owner, a.due, false});
    }
    return kept;
}

// Orders the states from missing (0) over partial (1) to done (2). verdict() compares this number
// with CheckState cast to int, so the two orders must agree. A state with another name is judged
// by `present` alone.
int rank(const ChecklistItem &item)
{
    if (item.state == u"missing")
        return 0;
    if (item.state == u"partial")
        return 1;
    if (item.state == u"done")
        return 2;
    return item.present ? 2 : 0;
}

// The AI's verdict on a checklist row against what the rules can tell from the page.
ChecklistItem verdict(ChecklistItem item, const QString &body,
                      const std::function<std::optional<QString>(const QString &)> &clean)
{
    if (item.note)
        item.note = clean(*item.note);
    const auto rule = AdviceRules::ruleCheck(item.item, body);
    const int current = rank(item);
    // Reads `rule` unchecked, so it may only be called once a rule result is known to exist.
    const auto apply = [&] {
        item.state = toRaw(rule->first);
        item.present = rule->first == AdviceRules::CheckState::done;
        item.note = rule->second;
    };
    // A rule that finds more than the AI did wins outright, note included: partial from the AI and
    // done from the rule gives done. The other way round, the rule never lowers the AI's state.
    if (rule && int(rule->first) > current) {
        apply();
        return item;
    }
    if (item.note)
        return item;
    // On a tie the AI's note was preferred above; without one, the rule's note explains the row.
    if (rule && int(rule->first) == current) {
        apply();
        return item;
    }
    // Only a row that counts as missing gets the stock note. A partial or done row without a note
    // stays without one.
    const bool stays = item.state == u"partial" || item.state == u"done"
                       || (item.state != u"missing" && item.present);
    if (!stays)
        item.note = QStringLiteral("Not in this note.");
    return item;
}

// Maps the raw names of three kinds to checklist headings, so a row the AI named by kind and one
// named by heading count as the same row when finish() drops repeats.
QString headingName(const QString &name)
{
    if (name == toRaw(Kind::objection))
        return QStringLiteral("Objections and concerns");
    if (name == toRaw(Kind::budget))
        return QStringLiteral("Budget signals");
    if (name == toRaw(Kind::decisionMaker))
        return QStringLiteral("Decision makers");
    return name;
}

// Lower case, with each run of other characters made one space: "Economic Buyer (EB)" becomes
// "economic buyer eb". A name without ASCII letters or digits gives an empty key, which belongs to
// no element.
QString elementKey(const QString &name)
{
    static const QRegularExpression runs(QStringLiteral("[^a-z0-9]+"));
    return name.toLower().replace(runs, QStringLiteral(" ")).trimmed();
}

// Each element of the methodology, in its order, with the status the AI gave it or the page shows.
QList<ElementStatus> elementStatuses(const Methodology &methodology, const QList<ElementStatus> &stored,
                                     const QString &body)
{
    // Finds the methodology element a stored status speaks of, the first in methodology order that
    // fits. A longer name may contain the element's; a shorter one must have more than 3
    // characters, so "econ" finds "economic buyer" while "eco" does not.
    const auto belongsTo = [&](const ElementStatus &status) -> std::optional<QString> {
        const QString key = elementKey(status.element);
        if (key.isEmpty())
            return std::nullopt;
        for (const Methodology::Element &element : methodology.elements) {
            const QString own = elementKey(element.name);
            if (own == key || key.contains(own) || (own.contains(key) && key.size() > 3))
                return element.name;
        }
        return std::nullopt;
    };
    QList<ElementStatus> out;
    for (const Methodology::Element &element : methodology.elements) {
        ElementStatus status;
        status.element = element.name;
        const auto found = std::find_if(stored.cbegin(), stored.cend(),
                                        [&](const ElementStatus &s) { return belongsTo(s) == element.name; });
        if (found != stored.cend()) {
            status.status = found->status;
            status.quote = found->quote;
            status.pageID = found->pageID;
            status.pageTitle = found->pageTitle;
        }
        // Evidence on the page lifts a missing element to partial, never to known. The quote now
        // comes from this page, so a reference to another page has to go.
        if (status.status == ElementStatus::Status::missing) {
            if (const auto line = Methodology::evidence(element.name, body)) {
                status.status = ElementStatus::Status::partial;
                status.quote = line;
                status.pageID.reset();
                status.pageTitle.reset();
            }
        }
        if (status.quote) {
            // The quote is swapped for the page line it can be traced to; one that cannot be
            // traced stays as it is.
            if (const auto line = AdviceRules::source(QString(), status.quote, body))
                status.quote = line;
        }
        out.append(status);
    }
    return out;
}

} // namespace

AdviceFinishing::InstructionLines AdviceFinishing::instructionLines(const QString &dataFolder,
                                                                    const QStringList &prompts)
{
    QStringList texts;
    for (NoteMode mode : allNoteModes())
        texts.append(ModeTemplates::modeTemplate(mode, dataFolder));
    texts += prompts;
    InstructionLines lines;
    for (const QString &sentence : PassText::sentences(texts.join(u'\n'))) {
        Words words = AdviceRules::words(sentence);
        // A one-word sentence is left out, since a point that consists of the same word would
        // otherwise pass for an instruction.
        if (words.size() > 1)
            lines.insert(std::move(words));
    }
    return lines;
}

void AdviceFinishing::finish(PageAdvice &advice, const Inputs *inputs)
{
    if (!inputs)
        return;
    const Inputs &in = *inputs;
    const QString &body = in.body;
    const Words bodyWords = AdviceRules::words(body);
    // The whole word set has to be equal: word order and repeats make no difference, one extra
    // word does.
    const auto isInstruction = [&](const Words &words) { return in.instructions.contains(words); };
    const auto clean = [&](const QString &text) { return PassText::withoutInstructions(text, bodyWords, isInstruction); };
    // An item survives with its text stripped of instructions, or is dropped when nothing is left
    // of it.
    const auto notInstructions = [&](const QList<AdviceItem> &items) {
        QList<AdviceItem> out;
        for (AdviceItem item : items) {
            if (const auto text = clean(item.text)) {
                item.text = *text;
                out.append(std::move(item));
            }
        }
        return out;
    };

    const AdviceMerging::Grounds grounds = in.grounds();
    const QList<AdviceItem> flow = advice.flow.value_or(QList<AdviceItem>());
    // Two readings of the same flow: `top` is limited and feeds what is shown and asked, `whole`
    // has no limit and serves only to recognise actions that are already known.
    const QList<AdviceItem> top = notInstructions(AdviceMerging::grounded(flow, &grounds, kShownLimit));
    const QList<AdviceItem> whole = notInstructions(AdviceMerging::grounded(flow, &grounds, std::nullopt));

    QList<AdviceItem> shown;
    std::copy_if(top.cbegin(), top.cend(), std::back_inserter(shown), [](const AdviceItem &item) {
        return !AdviceMerging::questionLike(item);
    });

    const QList<AdviceItem> wholeActions = ofKind(whole, Kind::action);
    for (const QString &line : AdviceRules::taskLines(body)) {
        const QString cleaned = AdviceRules::plain(line);
        // Gathered again for each line because the loop adds to `shown`: a task line repeated on
        // the page is covered by the action its first occurrence added.
        const QList<AdviceItem> actions = ofKind(shown, Kind::action) + wholeActions;
        const bool covered = std::any_of(actions.cbegin(), actions.cend(),
                                         [&](const AdviceItem &a) { return covers(a, line, cleaned); });
        if (!covered)
            shown.append(fromTaskLine(line));
    }

    // Runs after the task lines were added, so that they become action items as well.
    advice.actionItems = stepActions(advice.actionItems, shown, whole);
    // An action the page already holds as a task is that task, ticked or not: a to-do of its own beside the
    // task would be the same thing twice, and an open one beside a ticked task a false one.
    for (ActionItem &item : advice.actionItems) {
        const std::optional<QString> task = pageTask(item.text, body);
        item.onPage = task.has_value();
        // The page's box overrides the stored tick in both directions. An item that is not on the
        // page keeps its own.
        if (item.onPage)
            item.done = PolishedMerge::ticked(*task);
    }

    const bool hasGap = std::any_of(shown.cbegin(), shown.cend(), [](const AdviceItem &i) { return i.kind == Kind::gap; });
    // `top` counts grounded points, questions included, but not the task lines added above. A page
    // with one such point and five tasks still gets hints, provided no gap is shown.
    if (!hasGap && top.size() < 2) {
        QList<AdviceRules::Hint> hints = AdviceRules::hints(in.title, body);
        // Other kinds are removed before the first four are taken, so they do not use up places.
        hints.removeIf([](const AdviceRules::Hint &hint) { return hint.kind != Kind::gap; });
        for (const AdviceRules::Hint &hint : hints.mid(0, kGapHints)) {
            const bool said = std::any_of(shown.cbegin(), shown.cend(), [&](const AdviceItem &i) {
                return i.quote == hint.quote || i.text == hint.text;
            });
            if (said)
                continue;
            AdviceItem gap;
            gap.kind = Kind::gap;
            gap.text = hint.text;
            gap.quote = hint.quote;
            gap.byRules = true;
            shown.append(gap);
        }
    }

    advice.flow = shown;
    advice.idea.reset();

    if (advice.read)
        advice.read = clean(*advice.read);
    // Cleaning can leave nothing of the read, and the rules then write one from the title and
    // body.
    if (advice.read.value_or(QString()).trimmed().isEmpty())
        advice.read = AdviceRules::fallbackRead(in.title, body);
    // Counts different words, as the set holds each once. With two or fewer even the fallback read
    // just set is dropped again.
    const bool tooShort = bodyWords.size() <= 2;
    if (tooShort)
        advice.read.reset();

    if (!tooShort || in.chosen) {
        // A general note without checklist rows stays without them; completing it would fill in
        // the whole template.
        if (!(advice.mode == NoteMode::general && advice.checklist.isEmpty())) {
            QList<ChecklistItem> rows;
            for (ChecklistItem item : std::as_const(advice.checklist)) {
                item.item = headingName(item.item);
                const bool twice = std::any_of(rows.cbegin(), rows.cend(),
                                               [&](const ChecklistItem &r) { return r.item == item.item; });
                if (!twice)
                    rows.append(item);
            }
            // Completed before the verdicts, so rows added from the template are checked against
            // the page too.
            rows = AdviceRules::completeChecklist(rows, ModeTemplates::modeTemplate(advice.mode, in.dataFolder));
            for (ChecklistItem &row : rows)
                row = verdict(row, body, clean);
            advice.checklist = rows;
        }
    } else {
        advice.checklist.clear();
    }

    if (in.methodology) {
        advice.elements = elementStatuses(*in.methodology, advice.elements.value_or(QList<ElementStatus>()), body);
        advice.stage = stageName(in.stage);
    }

    if (tooShort) {
        // An empty list, not an unset one.
        advice.ask = QList<AdviceItem>();
    } else {
        // Read from the elements finished above, so this has to stay after that step; page
        // evidence only reaches partial and therefore adds nothing here.
        QSet<QString> known;
        for (const ElementStatus &status : advice.elements.value_or(QList<ElementStatus>())) {
            if (status.status == ElementStatus::Status::known)
                known.insert(status.element);
        }
        QList<AdviceItem> asked;
        std::copy_if(top.cbegin(), top.cend(), std::back_inserter(asked), AdviceMerging::questionLike);
        advice.ask = NextQuestions::candidates(asked, body, in.title, in.methodology, in.stage, known);
    }
}

std::optional<QString> AdviceFinishing::pageTask(const QString &actionText, const QString &body)
{
    // Only the text is filled in, so covers() decides by words and not by an equal quote. The line
    // is returned untrimmed, with the box finish() reads the tick from.
    AdviceItem action;
    action.text = actionText;
    for (const QString &line : PolishedMerge::boxedLines(body)) {
        const QString trimmed = line.trimmed();
        if (covers(action, trimmed, PolishedMerge::withoutListMarker(trimmed)))
            return line;
    }
    return std::nullopt;
}
