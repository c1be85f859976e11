#pragma once

#include "AI/Backends/ConnectHelpCatalog.h"

#include <QFrame>

struct ThemePalette;

// The catalog's comparison of the options, "Which should I pick?": a heading row of the options, then one row
// per question with a fixed-width cell per option, so a long answer makes its row taller, never its column
// wider. Shown as a popup under the button that asked for it; Escape or a click outside closes it.
// Thread: main thread only. Failure: none; a row with fewer values than columns leaves the rest empty.
class CompareView : public QFrame {
    Q_OBJECT
public:
    static constexpr int kValueWidth = 150;

    CompareView(const ConnectHelp::Compare &compare, const ThemePalette &palette, QWidget *parent = nullptr);

    // Opens it as a popup below `anchor`, kept on the anchor's screen.
    void popUnder(QWidget *anchor);
};
