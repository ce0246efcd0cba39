#pragma once
// Why a file could not be saved, in words a user knows ("disk full, ...", "you have no
// permission ..."), for the line after a message's own text and the file's name.
#include <QString>

namespace failure_reason {

// The reason for a system error number (or file_replace::kNotRegularFile) met while saving
// fileName; a sentence in lower case ending in a full stop.
QString inWords(int systemError, const QString& fileName);

}  // namespace failure_reason
