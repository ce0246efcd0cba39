#pragma once
// What the recovery keeper keeps, seen from the keeper: a copy of it now, putting a kept copy
// back, and a signal when a list changes. The event window is the one source the program has;
// the keeper knows nothing else of it.
#include "logger/recovery_journal.h"

#include <QObject>

class RecoverySource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The part of the kept work that changed.
    enum class Part { EventText, LogLines };

    // Everything kept as it stands now, `changed` left empty. The event text is the one part
    // that costs a copy of its whole length to read (a long list is rebuilt line by line), so it
    // is read only with `withEventText`; without it, eventText is left empty.
    virtual recovery_journal::Contents snapshot(bool withEventText) const = 0;
    // Puts kept work back in place of what is there.
    virtual void restore(const recovery_journal::Contents& contents) = 0;
    // True when a list holds work that no file has, which a close would lose.
    virtual bool holdsUnsavedWork() const = 0;

signals:
    // One of the two lists changed. The file names, the caption and the encodings change without
    // it (a save renames); they are short and compared at every look.
    void changed(RecoverySource::Part part);
};
