#pragma once
// Keeps the event window's lists in the recovery journal (recovery_journal.h) while the program
// runs, and at start offers back the work of a program that ended without being closed, or that
// was closed while the lists held work no file has.
// A change to either list only sets a flag; a timer a few times a second hands a copy of the
// lists (shared, not copied line by line) to the journal's writer thread, so a logging click
// costs what it cost before. The lists are reached through a RecoverySource.
#include "logger/recovery_journal.h"
#include "logger/recovery_source.h"

#include <QObject>
#include <QTimer>
#include <functional>

class RecoveryKeeper : public QObject {
    Q_OBJECT
public:
    RecoveryKeeper(RecoverySource* source, QString folder, QObject* parent = nullptr);

    // How often the lists are looked at for changes.
    static constexpr int kIntervalMs = 250;

    // At start, once the windows are arranged: asks about the newest journal of a program that
    // no longer runs, then starts this program's journal.
    void start();
    // The orderly end. The journal goes, unless the lists hold work that no file has: then it is
    // brought up to date, marked as closed, and left for the next start to offer.
    void finish();
    // Hands the lists to the writer now if they changed, and waits until it has written them.
    void flush();

    const recovery_journal::Journal& journal() const { return journal_; }

    // The question; Yes restores. The program asks in a message box (recovery_prompts.h),
    // tests answer instead of a person. With no asker a journal found stays as it is, for a
    // start that can ask. An empty asker passed here removes the one set.
    using Asker = std::function<bool(const QString& text)>;
    static Asker setAsker(Asker asker);
    // Says something about recovery that needs no answer; tests record it. With no teller it
    // goes to the standard error stream.
    using Teller = std::function<void(const QString& text)>;
    static Teller setTeller(Teller teller);

    static QString question(const recovery_journal::Contents& contents);

private:
    void watch();
    void tick();
    // Hands the lists to the writer if they changed since they were last handed over, marked as
    // they would be left by a close (`closing`) or not.
    void submit(bool closing);
    recovery_journal::Contents contents() const;
    void restore(const recovery_journal::Contents& contents);
    void recoveryOff(const QString& reason);

    RecoverySource* source_;
    QString folder_;
    recovery_journal::Journal journal_;
    QTimer timer_;
    bool started_ = false;
    bool logChanged_ = false;
    bool eventTextChanged_ = true;
    bool saidOff_ = false;
    recovery_journal::Contents last_;  // what was last handed to the writer
    bool submitted_ = false;
};
