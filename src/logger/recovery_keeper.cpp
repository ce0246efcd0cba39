#include "logger/recovery_keeper.h"

#include <QLocale>
#include <cstdio>

namespace {

RecoveryKeeper::Asker& asker() {
    static RecoveryKeeper::Asker current;
    return current;
}

RecoveryKeeper::Teller& teller() {
    static RecoveryKeeper::Teller current;
    return current;
}

void tell(const QString& text) {
    if (teller())
        teller()(text);
    else
        std::fprintf(stderr, "cuemark: %s\n", qPrintable(text));
}

}  // namespace

RecoveryKeeper::Asker RecoveryKeeper::setAsker(Asker replacement) {
    Asker previous = std::move(asker());
    asker() = std::move(replacement);
    return previous;
}

RecoveryKeeper::Teller RecoveryKeeper::setTeller(Teller replacement) {
    Teller previous = std::move(teller());
    teller() = std::move(replacement);
    return previous;
}

RecoveryKeeper::RecoveryKeeper(RecoverySource* source, QString folder, QObject* parent)
    : QObject(parent), source_(source), folder_(std::move(folder)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &RecoveryKeeper::tick);
    connect(&journal_, &recovery_journal::Journal::writeFailed, this, &RecoveryKeeper::recoveryOff);
}

QString RecoveryKeeper::question(const recovery_journal::Contents& contents) {
    const QString list = contents.eventListName == QStringLiteral("Events.txt") ? QStringLiteral("unsaved list")
                                                                               : contents.eventListName;
    const qsizetype lines = contents.logLines.size();
    const QString lineWords = lines == 1 ? QStringLiteral("log line") : QStringLiteral("log lines");
    if (contents.closedWithUnsavedWork) {
        return QStringLiteral("Cuemark was closed with unsaved work: %1, %2 %3. Restore it?")
            .arg(list)
            .arg(lines)
            .arg(lineWords);
    }
    const QString changed = QLocale::system().toString(contents.changed.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("Cuemark was not closed the last time, and its work can be restored:\n\n"
                          "%1, %2 %3, last changed %4.\n\n"
                          "Restore it?")
        .arg(list)
        .arg(lines)
        .arg(lineWords)
        .arg(changed);
}

void RecoveryKeeper::start() {
    if (started_)
        return;
    started_ = true;
    // The folder is looked at first: one that cannot be used is not written into at all, not
    // even to claim what is there.
    QString reason;
    if (!journal_.open(folder_, &reason)) {
        recoveryOff(reason);
        return;  // the program goes on without a journal; any orphan waits for a later start
    }
    std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder_);
    // Only the newest is offered; the others stay for the next starts, one at a time.
    if (!orphans.empty()) {
        recovery_journal::Orphan& newest = orphans.front();
        const std::optional<recovery_journal::Contents> found = recovery_journal::parse(newest.read());
        if (!found) {
            const QString aside = newest.setAside();
            tell(QStringLiteral("The recovery file %1 cannot be read; it was set aside as %2.")
                         .arg(newest.path(), aside.isEmpty() ? QStringLiteral("(failed)") : aside));
        } else if (!asker()) {
            // Nobody to ask: the journal stays as it is, for a start that can ask.
        } else if (asker()(question(*found))) {
            restore(*found);
            if (!journal_.adopt(newest))
                newest.setAside();  // whatever happens next, the restored work is not lost
        } else {
            newest.setAside();
        }
    }
    orphans.clear();  // releases the claims on the others
    // The lists as they stand now need no journal: a run without changes leaves none behind.
    last_ = contents();
    last_.changed = QDateTime::currentDateTimeUtc();
    submitted_ = true;
    watch();
    timer_.start();
}

void RecoveryKeeper::watch() {
    connect(source_, &RecoverySource::changed, this, [this](RecoverySource::Part part) {
        (part == RecoverySource::Part::EventText ? eventTextChanged_ : logChanged_) = true;
    });
}

recovery_journal::Contents RecoveryKeeper::contents() const {
    const bool readText = eventTextChanged_ || !submitted_;
    recovery_journal::Contents now = source_->snapshot(readText);
    if (!readText)
        now.eventText = last_.eventText;
    now.changed = last_.changed;
    return now;
}

void RecoveryKeeper::tick() { submit(false); }

void RecoveryKeeper::submit(bool closing) {
    if (!journal_.isOpen())
        return;
    // The names, caption and encodings change without a signal (a save renames); they are few
    // and short, so they are compared every time. The lists are compared only when they changed.
    recovery_journal::Contents now = contents();
    now.closedWithUnsavedWork = closing;
    const bool listsChanged = logChanged_ || (eventTextChanged_ && now.eventText != last_.eventText);
    logChanged_ = false;
    eventTextChanged_ = false;
    if (submitted_ && !listsChanged && now == last_)
        return;
    if (listsChanged)
        now.changed = QDateTime::currentDateTimeUtc();
    last_ = now;
    submitted_ = true;
    journal_.submit(std::move(now));
}

void RecoveryKeeper::flush() {
    tick();
    journal_.flush();
}

void RecoveryKeeper::restore(const recovery_journal::Contents& found) {
    source_->restore(found);
    logChanged_ = false;
    eventTextChanged_ = false;
}

void RecoveryKeeper::recoveryOff(const QString& reason) {
    if (saidOff_)
        return;
    saidOff_ = true;
    tell(QStringLiteral("Recovery is off: %1. Save your lists to keep them.").arg(reason));
}

void RecoveryKeeper::finish() {
    timer_.stop();
    if (journal_.isOpen() && source_->holdsUnsavedWork()) {
        // Closing ends the program at once, without a question; the work waits for the next
        // start instead.
        submit(true);
        journal_.leave();
        return;
    }
    journal_.finish();
}
