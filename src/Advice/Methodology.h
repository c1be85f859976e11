#pragma once

#include "Advice/NoteMode.h"
#include "Storage/JsonEncoder.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class YAMLMap;

// A sales methodology (MEDDPICC, BANT, SPICED, or any note type's checklist read the same way): its elements
// with their hints from the type's template, the deal stage guessed from a page's words, the elements to
// focus on at a stage, the page line that shows an element, the question that asks about one, and the block
// the advice prompt carries.
// Thread: any (values and fixed tables; `forNotebook` reads a template file). Failure: none; what is missing
// gives none or an empty list.
struct Methodology {
    struct Element {
        QString name;
        // Empty when the template gives none.
        QString hint;
        bool operator==(const Element &) const = default;
    };
    // Ordered by its raw value.
    enum class Stage { intro = 0, discovery = 1, pov = 2, pricing = 3, contract = 4 };

    NoteMode mode = NoteMode::sales;
    QList<Element> elements;

    bool operator==(const Methodology &) const = default;

    // "MEDDPICC", "BANT", "SPICED", or the type's label and " checklist".
    QString name() const;
    // The elements of a template's checklist line, each name capitalised word by word, with its hint.
    static QList<Element> entries(QStringView templateText);
    // This methodology's element that a name (such as one the AI wrote) refers to.
    std::optional<QString> element(const std::optional<QString> &named) const;
    // The element names to focus on at a stage, in the focus list's order.
    QStringList focus(Stage stage) const;
    // The latest stage whose words stand alone in the texts; intro when none does.
    static Stage stage(const QStringList &texts);
    // The first line of the text that holds one of the element's evidence words.
    static std::optional<QString> evidence(const QString &element, const QString &text);
    static QString question(const QString &element);
    // The block the advice prompt carries for this methodology at a stage.
    QString block(Stage stage) const;
    // Lower-case element name -> its evidence words, lower case.
    static const QHash<QString, QStringList> &evidenceWords();

    // The methodology of a notebook's meta file: its "mode" a methodology whose template in force (from the
    // data folder) has a checklist line; none otherwise. The page's own front matter does not count.
    static std::optional<Methodology> forNotebook(const YAMLMap &meta, const QString &dataFolder);
};

// How a stage is written in the prompt and in saved advice: "intro", "discovery", "POV", "pricing", "contract".
QString stageName(Methodology::Stage stage);
std::optional<Methodology::Stage> stageFromName(QStringView name);
// A raw value outside 0 to 4 makes no stage.
std::optional<Methodology::Stage> stageFromRaw(int raw);

// One element of a methodology with its status on a page, as saved in the page's advice.
struct ElementStatus {
    // Ordered missing < partial < known.
    enum class Status { missing, partial, known };

    QString element;
    Status status = Status::missing;
    std::optional<QString> quote;
    // The page the quote comes from, and its title; none when not recorded.
    std::optional<QString> pageID;
    std::optional<QString> pageTitle;

    bool operator==(const ElementStatus &) const = default;
    // Row identity in the views.
    const QString &id() const { return element; }

    JsonValue toJson() const;
    // None without "element" or "status", for a status word it does not know, or a mistyped field.
    static std::optional<ElementStatus> fromJson(const QJsonValue &value);
};

QString toRaw(ElementStatus::Status status);
std::optional<ElementStatus::Status> elementStatusFromRaw(QStringView word);
