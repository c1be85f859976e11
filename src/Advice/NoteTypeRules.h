#pragma once

#include "Advice/NoteMode.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Recognises, without any AI, a page that holds the notes of a meeting: meeting words in the title and body,
// a date, and a person named or met with. Also the word lists other rules share.
// Thread: any (fixed tables built once). Failure: none.
namespace NoteTypeRules {

// `meeting` or none; no other type is ever detected.
std::optional<NoteMode> detect(const QString &title, const QString &body);
// Lower-case words that are never part of a person's name.
const QSet<QString> &notNames();
// The meeting signal words and phrases, lower case, in order (the design's `signals`, a Qt keyword).
const QStringList &meetingSignals();

} // namespace NoteTypeRules
