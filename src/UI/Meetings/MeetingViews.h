#pragma once

class AppModel;
class MeetingsFeature;
class ViewHost;

// The meetings feature's views in the window: the template picker and the template menu over the editor page.
// Thread: main thread only. Failure: none.
namespace MeetingViews {

void install(ViewHost &host, AppModel &model, MeetingsFeature &meetings);

} // namespace MeetingViews
