#pragma once
// Replacing a file with new contents: the one way every save of the program writes a file.
//
// Atomically where that keeps the file what it was: the bytes go to a new file beside the target,
// every write, the flush and the close are checked, and the new file is renamed over the old one.
// That is done only when the folder lets us create the new file and the target has one link and
// belongs to us: renaming would otherwise break the other links, hand another user's file over to
// us, or be refused in a shared (sticky) folder. In every other case the file is written in place
// (overwritten, then cut to the new length) after its old bytes have been kept in memory, and a
// failure writes them back. Either way a save that fails leaves the earlier file byte for byte as
// it was, and no temporary file behind; a write-protected file is always refused. A symbolic link
// is followed to the file it names, except where the kernel would not follow it either: in a
// folder that everyone may write and whose sticky bit is set (/tmp), a link that belongs neither
// to us nor to the folder's owner was put there by someone else, and writing through it would
// overwrite whatever file they chose. A regular file there that belongs neither to us nor to the
// folder's owner is refused the same way, as the kernel's protected_regular rule refuses to open
// it for creating: it was put there by someone else, it would be written in place and stay
// theirs, and they would read what we save. Anywhere else a file the user may write is never
// refused.
//
// The new file beside the target is named by one rule (temporaryName()), which also tells a
// temporary left by a program that was killed mid-save: each save removes such stale temporaries
// of its target. A temporary is held under an flock(2) lock for as long as it is being written,
// so one that another running program is writing right now is never taken for stale.
#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <sys/types.h>

namespace file_replace {

// Where a save failed: making the file (nothing was written) or writing it.
enum class Stage { Create, Write };

// Thrown by a save that fails. `error` is the system's error number, or kNotRegularFile.
struct Failure : std::exception {
    Failure(Stage stage, int error) : stage(stage), error(error) {}
    const char* what() const noexcept override { return "file save failed"; }
    // The system's text for the error ("Permission denied"...).
    QString reason() const;

    Stage stage;
    int error;
};

// The target exists but is neither a regular file nor a folder (a device, a pipe, a socket).
constexpr int kNotRegularFile = -1;
// The name is a symbolic link in a shared sticky folder that belongs to another user.
constexpr int kForeignLink = -2;
// The file is a regular file in a shared sticky folder that belongs to another user.
constexpr int kForeignFile = -3;

// Who may read the file a save makes: anyone the umask lets (a file replaced keeps its
// permissions), or only its owner (0600, also when it replaces a file whole).
enum class Privacy { Usual, OwnerOnly };

enum class Method { Atomic, InPlace };

// One save in progress: construct (the file is made ready, or Failure{Create}), write the bytes
// in as many pieces as suit the caller, commit. Destroyed without a commit, or after a failure,
// it puts the earlier file back and removes what it made.
class Replacement {
public:
    explicit Replacement(const QString& fileName, Privacy privacy = Privacy::Usual);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    void write(const QByteArray& bytes);
    void commit();
    Method method() const { return method_; }

private:
    bool openTemporary();
    // Removes the temporary (when it was not renamed) and gives up its lock.
    void dropTemporary();
    void openInPlace();
    void writeAll(const char* data, size_t size, Stage stage);
    void commitInPlace();
    [[noreturn]] void fail(Stage stage, int error);
    void abandon();

    QByteArray target_;     // the file that gets the bytes, symbolic links followed
    QByteArray temporary_;  // the new file beside it (atomic method)
    Method method_ = Method::Atomic;
    Privacy privacy_ = Privacy::Usual;
    int fd_ = -1;
    int lockFd_ = -1;  // holds the temporary's lock until it has been renamed or removed
    bool existed_ = false;
    bool created_ = false;      // the in-place method created the target itself
    bool haveBackup_ = false;   // backup_ holds the target's earlier bytes
    QByteArray backup_;
    qint64 written_ = 0;
    bool done_ = false;
};

// Replaces (or creates) the file with exactly these bytes; throws Failure.
void replace(const QString& fileName, const QByteArray& bytes, Privacy privacy = Privacy::Usual);

// The name of a temporary for the target named `targetName` (a name without a folder):
// "." + targetName + ".cuemark-" + `tag` (8 hex digits). A target name too long for that is
// replaced by "cuemark-" and 16 hex digits of its SHA-1, so the temporary's name always fits.
QString temporaryName(const QString& targetName, quint32 tag);
// What temporaryName() made `entryName` for: the target name, or its stand-in for a long
// name; empty when `entryName` is no temporary by that rule.
QString temporaryTarget(const QString& entryName);
// Removes the temporaries that saves of `target` left behind (a kill, a power cut): files by
// the rule above, ours, and not locked by a save in progress.
void removeStaleTemporaries(const QString& target);
// The same for every target in `folder` whose name ends with `targetSuffix`.
void removeStaleTemporaries(const QString& folder, const QString& targetSuffix);

// How a save writes a block to the open file; like ::write. Tests put in one that fails.
using Writer = std::function<ssize_t(int fd, const char* data, size_t size)>;
// Returns the previous writer; an empty one restores ::write.
Writer setWriter(Writer writer);

}  // namespace file_replace
