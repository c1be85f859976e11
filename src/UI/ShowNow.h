#pragma once

class QWidget;

// A widget put in a shown parent's layout shows only on the event loop's next turn, so a redraw that hid the part
// it replaces leaves the place empty until then, and anything that paints, clicks or reads it in between meets
// nothing. Views that rebuild themselves show their new parts at once through this.
// Thread: main thread only. Failure: none.
namespace ShowNow {

// Shows `part` now unless it was hidden on purpose.
void part(QWidget *part);

} // namespace ShowNow
