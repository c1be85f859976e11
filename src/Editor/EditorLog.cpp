/*
 * Defines the log category that the header only declares; the program needs exactly one such
 * definition.
 */
#include "Editor/EditorLog.h"

Q_LOGGING_CATEGORY(lcEditor, "velt.editor")
