#include "video/picture_turn.h"

#include <QTransform>
#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace picture_turn {

int normalised(int degrees) {
    // To the nearest quarter turn: a matrix of a quarter turn may not read back as exactly 90.
    const int quarters = int(std::lround(double(degrees) / 90.0));
    return ((quarters % 4) + 4) % 4 * 90;
}

int ofStream(const AVStream* stream) {
    if (!stream)
        return 0;
    // FFmpeg 6.1 (libavformat 60.15.100 on) keeps a stream's side data in its codec parameters
    // and deprecates the stream's own.
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    const AVCodecParameters* par = stream->codecpar;
    const AVPacketSideData* side =
        av_packet_side_data_get(par->coded_side_data, par->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    const uint8_t* matrix = side ? side->data : nullptr;
    const size_t size = side ? side->size : 0;
#else
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
#endif
    if (!matrix || size < 9 * sizeof(int32_t))
        return 0;
    // The matrix turns counter-clockwise; the picture is shown turned the other way round.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (!std::isfinite(counterClockwise))
        return 0;
    return normalised(int(std::lround(-counterClockwise)));
}

QSize turnedSize(QSize size, int degrees) { return degrees == 90 || degrees == 270 ? size.transposed() : size; }

QImage turned(const QImage& picture, int degrees) {
    if (degrees == 0 || picture.isNull())
        return picture;
    // Quarter turns are exact: Qt moves the pixels without resampling them.
    return picture.transformed(QTransform().rotate(degrees));
}

}  // namespace picture_turn
