#pragma once
// The 8-bit code page of files without a byte-order mark: Windows-1252, with '?' for what it
// cannot hold.
#include <QByteArray>
#include <QString>

namespace windows1252 {
QString decode(const QByteArray& bytes);
QByteArray encode(const QString& text);
// True when encode() writes every character of the text as itself, with no '?' put in.
bool canEncode(QStringView text);
}  // namespace windows1252
