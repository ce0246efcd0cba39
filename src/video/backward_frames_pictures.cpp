// Pictures of kept frames, in the colours mpv draws the same frames in.
#include "video/backward_frames.h"

#include "video/backward_frames_parts.h"
#include "video/picture_turn.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace backward_frames_parts;

QImage BackwardFrames::pictureOf(std::unique_lock<std::mutex>& lock, int slot, QSize size) {
    Lent lent = lendLocked(slot);
    const int turn = turn_;
    lock.unlock();
    QImage picture = converted(lent, size, turn);
    lock.lock();
    giveBackLocked(lent);
    return picture;
}

QImage BackwardFrames::converted(const Lent& lent, QSize size, int turn) {
    const Pool& pool = *lent.pool;
    const PoolFormat& f = pool.format;
    // Scaled as stored, then turned upright.
    size = size.isEmpty() ? QSize(f.width, f.height) : picture_turn::turnedSize(size, turn);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    pool.planes(lent.slot, planes, strides);
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    // Through HDR curves the frame is only scaled here, into 16-bit planes, and read into the
    // picture with its colours moved.
    const bool deep = f.colours.wantsDeepRgb();
    mpv_colours::DeepPlanes deepPlanes;
    if (deep && !deepPlanes.allocate(f.format, f.colorspace, f.fullRange, size))
        return {};
    uint8_t* out[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int outStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    if (deep)
        for (int i = 0; i < 3; ++i) {
            out[i] = deepPlanes.data[i];
            outStrides[i] = deepPlanes.strides[i];
        }
    // Rounded accurately, with the colour planes interpolated to every pixel: swscale's quick
    // conversion lands up to 3 of 255 off mpv's colours even inside a patch of one colour (a
    // 1080p frame then takes about 13 ms instead of 1-2).
    constexpr int kFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    {
        std::lock_guard convertLock(convertMutex_);
        const AVPixelFormat outFormat = deep ? AVPixelFormat(deepPlanes.swsFormat) : AV_PIX_FMT_BGRA;
        convert_ = sws_getCachedContext(convert_, f.width, f.height, AVPixelFormat(f.format), size.width(),
                                        size.height(), outFormat, kFlags, nullptr, nullptr, nullptr);
        if (!convert_)
            return {};
        // Into 16-bit planes the samples keep their range, to be read as the frame's.
        const int* coefficients = sws_getCoefficients(f.colorspace);
        if (deep)
            sws_setColorspaceDetails(convert_, coefficients, f.fullRange ? 1 : 0, coefficients, f.fullRange ? 1 : 0, 0,
                                     1 << 16, 1 << 16);
        else
            sws_setColorspaceDetails(convert_, coefficients, f.fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        sws_scale(convert_, planes, strides, 0, f.height, out, outStrides);
    }
    if (deep)
        mpv_colours::applyDeep(deepPlanes, picture, f.colours);
    else
        mpv_colours::apply(picture, f.colours);
    return picture_turn::turned(picture, turn);
}
