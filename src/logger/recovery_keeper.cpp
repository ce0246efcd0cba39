#include "logger/recovery_keeper.h"

#include "logger/event_form.h"
#include "logger/log_list_model.h"

#include <QLocale>
#include <QMessageBox>
#include <cstdio>

namespace {

const QString kTitle = QStringLiteral("Cuemark recovery");

bool askInBox(const QString& text) {
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void tellInBox(const QString& text) {
    std::fprintf(stderr, "cuemark: %s\n", qPrintable(text));
    // Not modal: timing goes on while it stands.
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

RecoveryKeeper::Asker& asker() {
    static RecoveryKeeper::Asker current = askInBox;
    return current;
}

RecoveryKeeper::Teller& teller() {
    static RecoveryKeeper::Teller current = tellInBox;
    return current;
}

}  // namespace

RecoveryKeeper::Asker RecoveryKeeper::setAsker(Asker replacement) {
    Asker previous = asker();
    asker() = replacement ? std::move(replacement) : Asker(askInBox);
    return previous;
}

RecoveryKeeper::Teller RecoveryKeeper::setTeller(Teller replacement) {
    Teller previous = teller();
    teller() = replacement ? std::move(replacement) : Teller(tellInBox);
    return previous;
}

RecoveryKeeper::RecoveryKeeper(TForm4* form, QString folder, QObject* parent)
    : QObject(parent), form_(form), folder_(std::move(folder)) {
    timer_.setInterval(kIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &RecoveryKeeper::tick);
    connect(&journal_, &recovery_journal::Journal::writeFailed, this, &RecoveryKeeper::recoveryOff);
}

QString RecoveryKeeper::question(const recovery_journal::Contents& contents) {
    const QString list = contents.eventListName == QStringLiteral("Events.txt") ? QStringLiteral("unsaved list")
                                                                               : contents.eventListName;
    const qsizetype lines = contents.logLines.size();
    const QString changed = QLocale::system().toString(contents.changed.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("Cuemark was not closed the last time, and its work can be restored:\n\n"
                          "%1, %2 %3, last changed %4.\n\n"
                          "Restore it?")
        .arg(list)
        .arg(lines)
        .arg(lines == 1 ? QStringLiteral("log line") : QStringLiteral("log lines"))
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
            teller()(QStringLiteral("The recovery file %1 cannot be read; it was set aside as %2.")
                         .arg(newest.path(), aside.isEmpty() ? QStringLiteral("(failed)") : aside));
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
    LogListModel* log = form_->ListBox1->lines();
    auto logChanged = [this] { logChanged_ = true; };
    connect(log, &QAbstractItemModel::rowsInserted, this, logChanged);
    connect(log, &QAbstractItemModel::rowsRemoved, this, logChanged);
    connect(log, &QAbstractItemModel::dataChanged, this, logChanged);
    connect(log, &QAbstractItemModel::modelReset, this, logChanged);
    connect(form_->Memo1->document(), &QTextDocument::contentsChanged, this, [this] { eventTextChanged_ = true; });
}

recovery_journal::Contents RecoveryKeeper::contents() const {
    recovery_journal::Contents now;
    now.eventText = eventTextChanged_ || !submitted_ ? form_->Memo1->text() : last_.eventText;
    now.logLines = form_->logLines();
    now.eventListName = form_->EventListName;
    now.logListName = form_->LogListName;
    now.tableListName = form_->TableListName;
    now.caption = form_->windowTitle();
    now.eventEncoding = form_->eventListEncoding();
    now.logEncoding = form_->logListEncoding();
    now.changed = last_.changed;
    return now;
}

void RecoveryKeeper::tick() {
    if (!journal_.isOpen())
        return;
    // The names, caption and encodings change without a signal (a save renames); they are few
    // and short, so they are compared every time. The lists are compared only when they changed.
    recovery_journal::Contents now = contents();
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
    form_->Memo1->setText(found.eventText);
    form_->ListBox1->lines()->resetLines(found.logLines);
    form_->EventListName = found.eventListName;
    form_->LogListName = found.logListName;
    form_->TableListName = found.tableListName;
    form_->setWindowTitle(found.caption);
    form_->restoreListEncodings(found.eventEncoding, found.logEncoding);
    logChanged_ = false;
    eventTextChanged_ = false;
}

void RecoveryKeeper::recoveryOff(const QString& reason) {
    if (saidOff_)
        return;
    saidOff_ = true;
    teller()(QStringLiteral("Recovery is off: %1. Save your lists to keep them.").arg(reason));
}

void RecoveryKeeper::finish() {
    timer_.stop();
    journal_.finish();
}
