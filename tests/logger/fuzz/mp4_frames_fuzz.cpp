// Any bytes read as an MP4 header: the reader never crashes, reads out of bounds, overflows or
// allocates what a box claims, and a count it gives has frames.
#include "video/mp4_frames.h"

#include <QBuffer>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    const std::optional<qint64> frames = mp4_frames::videoFrames(file);
    if (frames && *frames <= 0)
        std::abort();
    return 0;
}
