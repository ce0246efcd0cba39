/*
 * Gets the picture embedded in a media file as a QImage, shrunk to fit kLargestSide where needed.
 * read() opens the file and lets pictureStream() choose a stream, decodes the one packet
 * libavformat holds for it, and passes the frame to converted() for scaling and colours. A file
 * that cannot be opened, has no such picture or fails to decode gives a null QImage.
 */
#include "video/cover_art.h"

#include "video/mpv_colours.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace cover_art {
namespace {

// The embedded picture mpv would show: the one the tags call the front cover, else the first.
int pictureStream(const AVFormatContext* format) {
    int first = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        const AVDictionaryEntry* kind = av_dict_get(stream->metadata, "comment", nullptr, 0);
        if (kind && std::strcmp(kind->value, "Cover (front)") == 0)
            return int(i);
        // Only remembered: a later stream may still be tagged as the front cover. With none found,
        // -1 is returned.
        if (first < 0)
            first = int(i);
    }
    return first;
}

QImage converted(const AVFrame* frame) {
    QSize size(frame->width, frame->height);
    if (size.isEmpty())
        return {};
    // Smaller pictures keep their size. A very thin one could round to nothing: with a limit of
    // 1000, 4000x2 would become 1000x0, so each side stays at least 1.
    if (size.width() > kLargestSide || size.height() > kLargestSide)
        size = size.scaled(kLargestSide, kLargestSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    QImage picture(size, QImage::Format_ARGB32);
    if (picture.isNull())
        return {};
    // BGRA is the byte order of Format_ARGB32 on a little-endian machine, so swscale can write
    // straight into the image.
    SwsContext* convert = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(),
                                         size.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                         nullptr, nullptr);
    if (!convert)
        return {};
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    if (layout && !(layout->flags & AV_PIX_FMT_FLAG_RGB)) {
        // A JPEG's YUV is full range; the matrix is the one mpv reads the picture with.
        const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || std::strncmp(layout->name, "yuvj", 4) == 0;
        // RGB output is full range; brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for
        // contrast and saturation change nothing.
        sws_setColorspaceDetails(convert, sws_getCoefficients(mpv_colours::swsColorspace(frame)), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* out[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(convert, frame->data, frame->linesize, 0, frame->height, out, outStrides);
    sws_freeContext(convert);
    return picture;
}

}  // namespace

QImage read(const QString& fileName) {
    AVFormatContext* format = nullptr;
    const QByteArray path = fileName.toUtf8();
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
        return {};
    QImage picture;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = av_frame_alloc();
    const int index = pictureStream(format);
    if (index >= 0 && frame) {
        const AVStream* stream = format->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (codec && avcodec_parameters_to_context(codec, stream->codecpar) >= 0 &&
            avcodec_open2(codec, decoder, nullptr) >= 0 && avcodec_send_packet(codec, &stream->attached_pic) >= 0) {
            // The null packet marks the end of the stream, so a decoder that delays its output
            // hands over its only frame.
            avcodec_send_packet(codec, nullptr);
            if (avcodec_receive_frame(codec, frame) >= 0)
                picture = converted(frame);
        }
    }
    // Reached with or without a picture: these calls accept null pointers.
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return picture;
}

}  // namespace cover_art
