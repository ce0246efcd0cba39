#pragma once
// The colours mpv's software renderer draws a frame in, for the pictures our own decoder makes.
//
// libmpv 0.35 converts through zimg: every picture comes out in BT.709's primaries and
// BT.1886's curve (a power of 2.4). Video of other primaries has its colours moved there in
// linear light; video of another curve is read into light through its own curve and back
// through BT.1886's. HDR curves (PQ, HLG) are not tone mapped: mpv hands zimg the peak it reads
// from the file (its "sig-peak", a multiple of a 203 cd/m2 white), zimg takes that number for
// cd/m2 and scales the light so that it lands at 1, and whatever lies above 1 is clipped (most of
// a bright HDR picture comes out white). The same moves here make a frame look alike however it
// was reached.
#include <QImage>
#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVFrame;
struct AVStream;

namespace mpv_colours {

// How a frame's colours are moved to those mpv draws.
struct Move {
    int primaries = 0;  // the primaries the colours are moved from to BT.709's (0: already those)
    int transfer = 0;   // the curve the light is read back through (0: BT.1886's already)
    float gain = 1;     // the light, read through the curve, is multiplied by this
    bool operator==(const Move&) const = default;
    bool none() const { return primaries == 0 && transfer == 0; }
    // The curve is so steep in the dark that 8 bits of RGB read through it land several steps off
    // mpv's picture: the frame is read from 16-bit planes instead (applyDeep).
    bool wantsDeepRgb() const;
};

// The swscale colour space (SWS_CS_*) mpv reads this frame's YUV as.
int swsColorspace(const AVFrame* frame);

// The HDR peak a Matroska file's header gives, as mpv's own demuxer reads it (0: none; other
// containers are read by libavformat in mpv, which passes no peak on).
float containerPeak(const AVFormatContext* format, const AVStream* stream);

// How mpv moves the colours of this frame, the file's header giving `containerPeak`.
Move of(const AVFrame* frame, float containerPeak);

// Moves the colours of a 0RGB picture (QImage::Format_RGB32) in place.
void apply(QImage& picture, const Move& move);

// A frame scaled to the picture's size at 16 bits a sample, as swscale gives it from `depth`
// bits (the samples shifted up): Y, Cb, Cr planes, or G, B, R when `rgb`.
struct DeepPlanes {
    // Planes for a frame of `pixelFormat` (an AVPixelFormat) in this YUV, scaled to `size`;
    // false when the format is unknown or the memory short.
    bool allocate(int pixelFormat, int colorspace, bool fullRange, QSize size);

    int swsFormat = -1;  // the AVPixelFormat swscale writes into them
    uint8_t* data[3] = {};
    int strides[3] = {};  // in bytes
    int depth = 8;
    bool rgb = false;
    int colorspace = 0;  // SWS_CS_* of the YUV
    bool fullRange = false;

private:
    std::unique_ptr<uint8_t[]> bytes_;
};

// Converts `planes` into `picture` (QImage::Format_RGB32, of their size) with the colours
// moved: the YUV is read into RGB in floating point here, as zimg does, since swscale's RGB of
// more than 8 bits lies up to a quarter of a percent off.
void applyDeep(const DeepPlanes& planes, QImage& picture, const Move& move);

}  // namespace mpv_colours
