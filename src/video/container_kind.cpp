#include "video/container_kind.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace container_kind {

bool seeksNeedDemuxerCache(const QString& fileName) {
    // Only a regular file is read here: a pipe or a device may hold the UI thread forever, and is
    // no container mpv seeks in.
    if (!QFileInfo(fileName).isFile())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // As much as libavformat's own probe reads first; the padding it asks for stays zero.
    constexpr qint64 kProbeBytes = 1 << 20;
    QByteArray head = file.read(kProbeBytes);
    if (head.isEmpty())
        return false;
    const int size = int(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    const QByteArray name = QFile::encodeName(fileName);
    AVProbeData probe{};
    probe.filename = name.constData();
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!format || !format->name)
        return false;
    return std::strcmp(format->name, "mpegts") == 0 || std::strcmp(format->name, "mpeg") == 0;
}

}  // namespace container_kind
