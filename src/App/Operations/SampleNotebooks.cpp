#include "App/Operations/SampleNotebooks.h"

SampleNotebooks::SampleNotebooks(LibraryOperations &operations, Selection &selection, EditorSession &editor,
                                 PageActions &pages, const CommandRegistry &commands, Clock &clock)
    : m_operations(operations), m_selection(selection), m_editor(editor), m_pages(pages), m_commands(commands),
      m_clock(clock)
{
}

std::optional<NotebookInfo> SampleNotebooks::createSampleNotebook() { return std::nullopt; }
std::optional<NotebookInfo> SampleNotebooks::startFresh(FreshStart) { return std::nullopt; }
