#pragma once
// The recovery journal: while the program runs, a copy of the event window's two lists, its
// file names, caption and remembered encodings is kept in a file of its own under the user's
// state folder, so that an end the user did not choose (a crash, a kill, a power cut) loses no
// more than the last second of work. An orderly end removes the file, unless the lists hold
// work that no file has: then the journal stays, marked as closed, for the next start to offer.
//
// Files in the folder:
//   <pid>-<random>.journal        one running program's copy of its lists
//   <pid>-<random>.journal.lock   held (flock) for as long as that program runs
//   set-aside-<UTC time>-<name>.old  a journal the user chose not to restore or that could not
//                                    be read
//   .<name>.cuemark-<8 hex digits>   a journal being written (file_replace.h names it); one
//                                    that a kill left is removed by the next start
// Journals and set-aside copies can be read by their owner only (0600). The folder is created
// 0700; one that exists is left as it is.
// A journal whose lock can be taken belongs to a program that no longer runs.
#include "logger/log_line.h"
#include "logger/text_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace recovery_journal {

// What a journal holds.
struct Contents {
    QString eventText;  // the event list editor's text, '\n' between lines
    LogLines logLines;  // with the frames they were logged on
    QString eventListName;
    QString logListName;
    QString tableListName;
    QString caption;  // the event window's caption
    std::optional<text_codec::Encoding> eventEncoding;
    std::optional<text_codec::Encoding> logEncoding;
    QByteArray eventTail;  // the tails of the files the lists were loaded from (text_codec::Decoded)
    QByteArray logTail;
    QDateTime changed;  // when the lists were last changed, UTC
    // The program was closed with this work unsaved (not ended by a crash or a kill).
    bool closedWithUnsavedWork = false;

    bool operator==(const Contents&) const = default;
};

// The journal file's bytes: a header line with the format's version, one record a field (every
// text as UTF-16LE with its byte count, so any character survives exactly; a log line's count
// followed by its frame's number and time when it has one; the tails in hex), and an end line
// with the SHA-1 of everything before it.
QByteArray serialize(const Contents& contents);
// The contents of a whole journal of this version or of an earlier one: version 1 has no tails
// and was never closed with unsaved work, and the log lines of versions 1 and 2 have no frames.
// Nothing for a truncated, damaged or foreign file, or one of another version.
std::optional<Contents> parse(const QByteArray& bytes);

constexpr int kVersion = 3;
// How many set-aside journals the folder keeps; older ones are removed.
constexpr int kKeptAside = 10;

// $XDG_STATE_HOME/cuemark when XDG_STATE_HOME is an absolute path, else ~/.local/state/cuemark.
QString stateFolder();

// A journal left by a program that no longer runs, claimed by this one: its lock is held here
// until the journal has been restored, set aside or released, so no other program takes it too.
class Orphan {
public:
    Orphan(QString journalPath, int lockFd, QDateTime modified);
    Orphan(Orphan&& other) noexcept;
    Orphan& operator=(Orphan&& other) noexcept;
    ~Orphan();  // releases the claim; the journal stays for a later start

    const QString& path() const { return path_; }
    const QDateTime& modified() const { return modified_; }
    // The journal's bytes; empty when it cannot be read.
    QByteArray read() const;
    // Renames the journal to a dated copy in the same folder (keeping the last kKeptAside) and
    // drops its lock file. Returns the copy's path, or an empty string when renaming failed.
    QString setAside();
    // Removes the journal and its lock file.
    void remove();

private:
    void dropLock();

    QString path_;
    int lockFd_ = -1;
    QDateTime modified_;
};

// The journals in folder whose program no longer runs, newest first, each claimed. Lock files
// without a journal and temporary files of those programs are cleaned away.
std::vector<Orphan> claimOrphans(const QString& folder);

// This program's journal. Contents handed to submit() are written by a thread of its own: the
// newest waiting contents replace older ones not yet written, and each write goes to a
// temporary file that is flushed and renamed over the journal, so the file on disk is always a
// whole copy. A write that fails emits writeFailed(reason) once per failure streak.
class Journal : public QObject {
    Q_OBJECT
public:
    explicit Journal(QObject* parent = nullptr);
    ~Journal() override;  // stops the writer; the journal stays on disk unless finish() ran

    // Creates the folder if needed, takes this program's lock. False with a reason when the
    // folder cannot be used: it cannot be made, or it cannot be written (its owner took away
    // the write permission, root included).
    bool open(const QString& folder, QString* reason);
    bool isOpen() const { return lockFd_ >= 0; }
    const QString& path() const { return path_; }

    // Makes this journal the orphan's file (a rename: nothing is copied or lost).
    bool adopt(Orphan& orphan);
    void submit(Contents contents);
    // Waits until everything submitted so far has been written or has failed.
    void flush();
    // The orderly end: stops the writer and removes the journal and its lock.
    void finish();
    // The end that keeps the journal for the next start: waits until everything submitted has
    // been written, stops the writer and gives up the lock. The journal stays.
    void leave();

signals:
    void writeFailed(const QString& reason);

private:
    void writerLoop();
    void stopWriter();

    QString path_;
    int lockFd_ = -1;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<Contents> pending_;
    bool writing_ = false;
    bool stopping_ = false;
    bool failing_ = false;  // the last write failed; said once until a write succeeds
};

}  // namespace recovery_journal
