/*
 * Snapshots a file's absolute path, size and modification time, and later compares them with the
 * disk.
 */
#include "video/file_on_disk.h"

#include <QFileInfo>

FileOnDisk FileOnDisk::now(const QString& fileName) {
    const QFileInfo disk(fileName);
    FileOnDisk file;
    // Absolute, so a later change of working directory cannot redirect changed().
    file.path_ = disk.absoluteFilePath();
    file.size_ = disk.size();
    file.modified_ = disk.lastModified();
    return file;
}

bool FileOnDisk::changed() const {
    if (path_.isEmpty())
        return false;
    const QFileInfo disk(path_);
    return !disk.exists() || disk.size() != size_ || disk.lastModified() != modified_;
}
