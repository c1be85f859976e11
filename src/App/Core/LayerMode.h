#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The editor column's layer: the page text, the page beside its clean version, or the clean version.
// Thread: any (a plain value). Failure: none.
enum class LayerMode { raw, split, polished };
QString toRaw(LayerMode mode);
std::optional<LayerMode> layerModeFromRaw(QStringView word);
