#pragma once

// The summary row of the Ask Notes benchmark: a whole 200-note summary run through the AI service with a
// session that answers at once, against reading the same files and building the same prompt strings.

#include "BenchFigures.h"

// Runs the row, prints its figures and gives them to `verdict`. Needs a running QCoreApplication.
void askNotesSummaryRow(BenchFigures::Verdict &verdict, bool quick);
