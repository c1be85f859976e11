#pragma once

class AppModel;

// "--sample": a small notebook to try Velt on, made only in a library that has no notebook yet.
// Returns whether it made one.
bool createSampleNotebook(AppModel &model);
