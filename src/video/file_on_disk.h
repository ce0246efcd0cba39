#pragma once
// A file on disk as it was at one moment, to tell later whether another program has since cut it
// short, overwritten or removed it.
#include <QDateTime>
#include <QString>

class FileOnDisk {
public:
    FileOnDisk() = default;  // no file: never changed
    static FileOnDisk now(const QString& fileName);

    // The file is gone, another size, or written since.
    bool changed() const;

private:
    QString path_;
    qint64 size_ = -1;
    QDateTime modified_;
};
