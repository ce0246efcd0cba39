#pragma once
// The order of the log list. Lines are compared code unit by code unit after simple case folding
// (so "pour" and "Pour" sit together and digits come before every letter); lines that differ only
// in case are then ordered by their raw code units, upper case first. Equal lines keep the order
// in which they were added.
#include "logger/log_line.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace log_order {

// Negative, zero or positive as a sorts before, with or after b.
int compare(QStringView a, QStringView b);

// Where line goes in lines: after every line that does not sort after it. A binary search, so on
// a list that re-stamping has left out of order the line lands between two neighbours that
// bracket it.
qsizetype insertionIndex(const QStringList& lines, QStringView line);
// The same by the lines' texts.
qsizetype insertionIndex(const LogLines& lines, QStringView line);

// Puts lines in the order that inserting them one by one, in this order, into an empty list
// gives: a stable sort, so that lines of the same text keep their order (and, with it, which
// frame goes with which of them).
void sortAsInserted(QStringList& lines);
void sortAsInserted(LogLines& lines);
// The log list's lines of these texts, in that order: each with its frame from `frames` (one for
// each text, in the same order), or without frames when `frames` is empty. Made from the texts
// in one pass, so a long log read from a file is held once as texts and once as lines, no more.
LogLines sortedAsInserted(QStringList texts, const QList<std::optional<LogFrame>>& frames);

}  // namespace log_order
