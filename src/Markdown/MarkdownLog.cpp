/*
 * Defines the logging category that the Markdown code writes to.
 */
#include "Markdown/MarkdownLog.h"

Q_LOGGING_CATEGORY(lcMarkdown, "velt.markdown")
