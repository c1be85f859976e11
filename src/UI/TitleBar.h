#pragma once

class QString;

// What a desktop's title bar needs of a window: its title in the bar's bold face beside the window's icon, its
// buttons and the bar's padding. A window narrower than that shows its title cut.
// Thread: main thread only. Failure: none.
namespace TitleBar {

int widthFor(const QString &title);

} // namespace TitleBar
