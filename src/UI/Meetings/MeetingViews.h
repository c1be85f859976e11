#pragma once

class AppModel;
class MeetingsFeature;
class ViewHost;

// The meetings feature's views in the window: the meeting offer's banner over the top of the content, the
// template picker and the template menu over the editor page, the sheet of an event from a date chip, and the window as the meeting notifications ask
// for it (whether it is active, raising it, drawing the user to it).
// Thread: main thread only. Failure: none.
namespace MeetingViews {

void install(ViewHost &host, AppModel &model, MeetingsFeature &meetings);

} // namespace MeetingViews
