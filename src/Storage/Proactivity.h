#pragma once

#include <QList>
#include <QString>

#include <optional>

// How forward the assistant may be in a folder, as stored in its meta file. Pure; any thread; a word that
// names no setting reads as nothing.
enum class Proactivity { inherit, off, quiet, active };
QString toRaw(Proactivity proactivity);
std::optional<Proactivity> proactivityFromRaw(QStringView word);
const QList<Proactivity> &allProactivities();
