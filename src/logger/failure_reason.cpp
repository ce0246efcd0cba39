/*
 * Turns the error number of a failed save into a sentence for the user through one switch: common
 * system errors and file_replace's own codes get fixed wording, and any other number falls back to
 * the text file_replace::Failure gives.
 */
#include "logger/failure_reason.h"

#include "logger/file_replace.h"

#include <QFileInfo>
#include <cerrno>

namespace failure_reason {

QString inWords(int systemError, const QString& fileName) {
    switch (systemError) {
    case EACCES:
    case EPERM:
        return QStringLiteral("you have no permission to write this file or into its folder.");
    case EROFS:
        return QStringLiteral("the disk or folder can only be read, not written.");
    case EISDIR:
        return QStringLiteral("a folder has this name.");
    // The three file_replace codes share this switch with errno values, so each must differ from
    // every system error listed here, or the duplicate case will not compile.
    case file_replace::kNotRegularFile:
        return QStringLiteral("this name belongs to a device or a pipe, not to a file.");
    case file_replace::kForeignLink:
        return QStringLiteral("it is a symbolic link that another user placed in a shared folder; it is not "
                              "followed, and the file it points to is left as it was.");
    case file_replace::kForeignFile:
        return QStringLiteral("it is a file that another user placed in a shared folder; writing it would let "
                              "them read what you save, so it is left as it was.");
    // Replacement throws ENOENT itself for an empty name, hence the test; otherwise the folder is
    // named, so "/data/x/list.txt" gives "/data/x".
    case ENOENT:
        return fileName.isEmpty()
                   ? QStringLiteral("the name is empty.")
                   : QStringLiteral("the folder %1 does not exist.").arg(QFileInfo(fileName).absolutePath());
    case ENOTDIR:
        return QStringLiteral("a part of the folder path is a file, not a folder.");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long.");
    case EINVAL:
        return QStringLiteral("the name is not allowed on this disk.");
    case ENOSPC:
        return QStringLiteral("disk full, no room is left on it for the file.");
    case EDQUOT:
        return QStringLiteral("disk full for you: your share of the disk (quota) is used up.");
    case EFBIG:
        return QStringLiteral("the file would grow larger than the disk or your limits allow.");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("another program holds the file.");
    // ELOOP from a long link chain lands here, for example. The stage passed does not matter,
    // since reason() reads only the error; its text lacks the full stop.
    default:
        return file_replace::Failure(file_replace::Stage::Write, systemError).reason() + QLatin1Char('.');
    }
}

}  // namespace failure_reason
