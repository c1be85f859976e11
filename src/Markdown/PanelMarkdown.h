#pragma once

#include <QString>

// Styled text for the AI panel and the answer view. A line that opens with "#" becomes bold, task
// boxes become ☐ / ☑, "- " and "* " bullets become "•  ", and each line is then read as inline
// Markdown only (bold, italics, code, links) with its blanks and line breaks kept.
//
// The styled text is a Qt rich-text fragment for QLabel / QTextDocument. Pure functions; any thread.
// Failure: none; any text gives a fragment.
QString panelMarkdown(const QString &text);

// What a view may let through besides the lines above.
struct PanelMarkdownOptions {
    // A header row, a delimiter row ("|---|:-:|") and the rows under it become a table whose cells are read
    // as inline Markdown; pipes escaped as "\\|" stay in their cell.
    bool tables = false;
};
QString panelMarkdown(const QString &text, PanelMarkdownOptions options);

// Each line read as inline Markdown only, with no line rewritten: headings, bullets and quotes stay as
// written.
QString inlineMarkdown(const QString &text);

// The text `inlineMarkdown` shows, without its marks and on one line: emphasis, code, links and highlights
// keep only their words, inline HTML goes, and line breaks and runs of blanks become one space. For a row
// that shows one line of plain text where the page would show the styled one.
QString inlinePlainText(const QString &text);

// The line rewriting alone, before the inline reading.
QString panelMarkdownLines(const QString &text);
