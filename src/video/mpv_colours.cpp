#include "video/mpv_colours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace mpv_colours {

namespace {

enum Primaries { kBt709 = 0, kBt601Pal, kBt601Ntsc, kBt2020 };
enum Transfer { kBt1886 = 0, kGamma22, kGamma28, kSrgb, kLinear, kPq, kHlg, kTransfers };

// mpv's reference white, in cd/m2: its HDR peaks are told in multiples of it.
constexpr float kReferenceWhite = 203.0f;
// The light at 1.0 of each HDR curve as zimg reads it, in cd/m2.
constexpr double kPqPeak = 10000.0;
constexpr double kHlgPeak = 1000.0;

int transferOf(const AVFrame* frame) {
    switch (frame->color_trc) {
    case AVCOL_TRC_GAMMA22: return kGamma22;
    case AVCOL_TRC_GAMMA28: return kGamma28;
    case AVCOL_TRC_IEC61966_2_1: return kSrgb;
    case AVCOL_TRC_LINEAR: return kLinear;
    case AVCOL_TRC_SMPTE2084: return kPq;
    case AVCOL_TRC_ARIB_STD_B67: return kHlg;
    default: return kBt1886;  // the SD and HD curves, and untagged video
    }
}

// PQ (SMPTE ST 2084): 1.0 is its peak of 10000 cd/m2.
double pqLight(double v) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    if (v <= 0)
        return 0;
    const double p = std::pow(v, 1 / m2);
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// HLG (ARIB STD-B67) into scene light, then zimg's display light: a power of 1.2 on each
// channel (its quick path, which mpv asks for, in place of the OOTF on the luminance).
double hlgLight(double v) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    v = std::max(v, 0.0);
    const double scene = v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12;
    return std::pow(scene, 1.2);
}

double lightOf(double v, int transfer) {
    switch (transfer) {
    case kGamma22: return std::pow(v, 2.2);
    case kGamma28: return std::pow(v, 2.8);
    case kSrgb: return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    case kLinear: return v;
    case kPq: return pqLight(v);
    case kHlg: return hlgLight(v);
    default: return std::pow(v, 2.4);
    }
}

int primariesOf(const AVFrame* frame) {
    switch (frame->color_primaries) {
    case AVCOL_PRI_BT470BG: return kBt601Pal;
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return kBt601Ntsc;
    case AVCOL_PRI_BT2020: return kBt2020;
    case AVCOL_PRI_UNSPECIFIED:
    case AVCOL_PRI_RESERVED0:
    case AVCOL_PRI_RESERVED:
        // mpv's guess for untagged video: PAL and NTSC primaries by the standard heights of SD.
        if (frame->width >= 1280 || frame->height > 576)
            return kBt709;
        if (frame->height == 576)
            return kBt601Pal;
        if (frame->height == 480 || frame->height == 486)
            return kBt601Ntsc;
        return kBt709;
    default: return kBt709;
    }
}

// The peak the frame's own metadata gives, as mpv reads it: the content's brightest pixel
// (MaxCLL), else the mastering display's peak; 0 when neither is told.
float framePeak(const AVFrame* frame) {
    float peak = 0;
    const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    if (side && side->size >= sizeof(AVContentLightMetadata))
        peak = float(reinterpret_cast<const AVContentLightMetadata*>(side->data)->MaxCLL / double(kReferenceWhite));
    side = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    if (peak == 0 && side && side->size >= sizeof(AVMasteringDisplayMetadata)) {
        const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(side->data);
        if (mastering->has_luminance)
            peak = float(av_q2d(mastering->max_luminance) / kReferenceWhite);
    }
    return peak;
}

// FFmpeg 6.1 (libavformat 60.15.100 on) keeps a stream's side data in its codec parameters
// and deprecates the stream's own.
const uint8_t* streamSideData(const AVStream* stream, AVPacketSideDataType type, size_t* size) {
#if LIBAVFORMAT_VERSION_INT >= AV_VERSION_INT(60, 15, 100)
    const AVCodecParameters* par = stream->codecpar;
    const AVPacketSideData* side = av_packet_side_data_get(par->coded_side_data, par->nb_coded_side_data, type);
    *size = side ? side->size : 0;
    return side ? side->data : nullptr;
#else
    return av_stream_get_side_data(stream, type, size);
#endif
}

using Matrix = std::array<std::array<double, 3>, 3>;

Matrix inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cofactor of m[j][i], over the determinant.
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return r;
}

Matrix product(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Linear RGB of these primaries (x, y of red, green, blue) to CIE XYZ, white D65.
Matrix rgbToXyz(const std::array<std::array<double, 2>, 3>& xy) {
    Matrix m{};
    for (int c = 0; c < 3; ++c) {
        m[0][c] = xy[c][0] / xy[c][1];
        m[1][c] = 1.0;
        m[2][c] = (1.0 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const double white[3] = {0.3127 / 0.3290, 1.0, (1.0 - 0.3127 - 0.3290) / 0.3290};
    const Matrix inv = inverse(m);
    for (int c = 0; c < 3; ++c) {
        const double scale = inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2];
        for (int r = 0; r < 3; ++r)
            m[r][c] *= scale;
    }
    return m;
}

const Matrix& toBt709(int primaries) {
    static const std::array<Matrix, 4> matrices = [] {
        const std::array<std::array<std::array<double, 2>, 3>, 4> xy{{
            {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}},
            {{{0.64, 0.33}, {0.29, 0.60}, {0.15, 0.06}}},
            {{{0.630, 0.340}, {0.310, 0.595}, {0.155, 0.070}}},
            {{{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}},
        }};
        const Matrix fromXyz = inverse(rgbToXyz(xy[kBt709]));
        std::array<Matrix, 4> all{};
        for (int p = 0; p < 4; ++p)
            all[p] = product(fromXyz, rgbToXyz(xy[p]));
        return all;
    }();
    return matrices[std::clamp(primaries, 0, 3)];
}

// Light back through BT.1886's curve, looked up by the square root of the light: even steps of
// it are fine enough in the dark, where the curve is steepest.
constexpr int kRootSteps = 4096;
const std::array<uchar, kRootSteps + 1>& fromRootOfLight() {
    static const auto table = [] {
        std::array<uchar, kRootSteps + 1> t{};
        for (int i = 0; i <= kRootSteps; ++i)
            t[i] = uchar(std::lround(255.0 * std::pow(double(i) / kRootSteps, 2.0 / 2.4)));
        return t;
    }();
    return table;
}

// Linear light of a frame's primaries to a 0RGB pixel of those mpv draws.
class ToPixel {
public:
    explicit ToPixel(const Move& move) : fromRoot_(fromRootOfLight()) {
        const Matrix& md = toBt709(move.primaries);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_[i][j] = float(md[i][j] * move.gain);
    }
    QRgb operator()(float r, float g, float b) const {
        return 0xff000000u | channel(m_[0][0] * r + m_[0][1] * g + m_[0][2] * b) << 16 |
               channel(m_[1][0] * r + m_[1][1] * g + m_[1][2] * b) << 8 |
               channel(m_[2][0] * r + m_[2][1] * g + m_[2][2] * b);
    }

private:
    uint channel(float light) const {
        light = std::clamp(light, 0.0f, 1.0f);
        return fromRoot_[size_t(std::sqrt(light) * kRootSteps + 0.5f)];
    }
    const std::array<uchar, kRootSteps + 1>& fromRoot_;
    float m_[3][3];
};

// A signal of 0..1 is read into light in this many even steps: half of one moves mpv's picture
// by less than a fifth of a step of 255 even where PQ is steepest.
constexpr int kDeepSteps = 4096;

// The weights of red and blue in the luma of a swscale colour space.
std::pair<float, float> lumaWeights(int colorspace) {
    switch (colorspace) {
    case SWS_CS_ITU709: return {0.2126f, 0.0722f};
    case SWS_CS_BT2020: return {0.2627f, 0.0593f};
    default: return {0.299f, 0.114f};
    }
}

}  // namespace

bool Move::wantsDeepRgb() const { return transfer == kPq || transfer == kHlg; }

int swsColorspace(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default:
        // mpv's guess for untagged video, so that kept frames look like the frames it draws.
        return frame->width >= 1280 || frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

float containerPeak(const AVFormatContext* format, const AVStream* stream) {
    if (!format || !stream || !format->iformat || std::strncmp(format->iformat->name, "matroska", 8) != 0)
        return 0;
    size_t size = 0;
    const uint8_t* data = streamSideData(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
    if (data && size >= sizeof(AVContentLightMetadata)) {
        const unsigned maxCll = reinterpret_cast<const AVContentLightMetadata*>(data)->MaxCLL;
        if (maxCll > 0)
            return float(maxCll / double(kReferenceWhite));
    }
    data = streamSideData(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
    if (data && size >= sizeof(AVMasteringDisplayMetadata)) {
        const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
        if (mastering->has_luminance)
            return float(av_q2d(mastering->max_luminance) / kReferenceWhite);
    }
    return 0;
}

Move of(const AVFrame* frame, float containerPeak) {
    Move move{primariesOf(frame), transferOf(frame), 1.0f};
    if (!move.wantsDeepRgb())
        return move;
    // The frame's peak, else the header's; one outside 1 to 100 times reference white is taken
    // as wrong and dropped, and without one the curve's own is taken (HLG's at a display of
    // 1000 cd/m2).
    float peak = framePeak(frame);
    if (peak == 0)
        peak = containerPeak;
    if (peak != 0 && !(peak >= 1 && peak <= 100))
        peak = 0;
    const double curvePeak = move.transfer == kPq ? kPqPeak : kHlgPeak;
    if (peak == 0)
        peak = float(curvePeak / kReferenceWhite);
    // zimg scales the light so that `peak` cd/m2 lands at 1, and mpv hands it the multiple of
    // reference white as though it were cd/m2: what it draws is that, whatever the display.
    move.gain = float(curvePeak / double(peak));
    return move;
}

void apply(QImage& picture, const Move& move) {
    if (move.none())
        return;
    static const auto lightTables = [] {
        std::array<std::array<float, 256>, kTransfers> tables{};
        for (int t = 0; t < kTransfers; ++t)
            for (int v = 0; v < 256; ++v)
                tables[t][v] = float(lightOf(v / 255.0, t));
        return tables;
    }();
    const std::array<float, 256>& toLight = lightTables[std::clamp(move.transfer, 0, kTransfers - 1)];
    const ToPixel toPixel(move);
    const int width = picture.width(), height = picture.height();
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            line[x] = toPixel(toLight[qRed(p)], toLight[qGreen(p)], toLight[qBlue(p)]);
        }
    }
}

bool DeepPlanes::allocate(int pixelFormat, int yuvColorspace, bool yuvFullRange, QSize size) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(pixelFormat));
    if (!desc || size.isEmpty())
        return false;
    depth = desc->comp[0].depth;
    rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    colorspace = yuvColorspace;
    fullRange = yuvFullRange;
    swsFormat = rgb ? AV_PIX_FMT_GBRP16 : AV_PIX_FMT_YUV444P16;
    const int stride = (size.width() * 2 + 63) / 64 * 64;
    const size_t planeBytes = size_t(stride) * size_t(size.height());
    bytes_.reset(new (std::nothrow) uint8_t[planeBytes * 3]);
    if (!bytes_)
        return false;
    for (int i = 0; i < 3; ++i) {
        data[i] = bytes_.get() + planeBytes * size_t(i);
        strides[i] = stride;
    }
    return true;
}

void applyDeep(const DeepPlanes& planes, QImage& picture, const Move& move) {
    static const auto lightTables = [] {
        std::array<std::array<float, kDeepSteps + 1>, kTransfers> tables{};
        for (int t = 0; t < kTransfers; ++t)
            for (int i = 0; i <= kDeepSteps; ++i)
                tables[t][i] = float(lightOf(double(i) / kDeepSteps, t));
        return tables;
    }();
    const std::array<float, kDeepSteps + 1>& toLight = lightTables[std::clamp(move.transfer, 0, kTransfers - 1)];
    const ToPixel toPixel(move);
    // The samples back to their own depth's codes, and those to 0..1 (Y, RGB) and -0.5..0.5 (Cb, Cr).
    const int depth = std::clamp(planes.depth, 1, 16);
    const double fullScale = 1.0 / (((1 << depth) - 1) * double(1 << (16 - depth)));
    const bool full = planes.rgb || planes.fullRange;
    const float yScale = float(full ? fullScale : 1.0 / (219 * 256));
    const float yOffset = full ? 0.0f : 16 * 256;
    const float cScale = float(full ? fullScale : 1.0 / (224 * 256));
    const auto [kr, kb] = lumaWeights(planes.colorspace);
    const float kg = 1 - kr - kb;
    const float crToR = 2 * (1 - kr), cbToB = 2 * (1 - kb);
    const float cbToG = 2 * kb * (1 - kb) / kg, crToG = 2 * kr * (1 - kr) / kg;
    const auto light = [&](float signal) {
        return toLight[size_t(std::clamp(signal, 0.0f, 1.0f) * kDeepSteps + 0.5f)];
    };
    const int width = picture.width(), height = picture.height();
    for (int y = 0; y < height; ++y) {
        const auto* p0 = reinterpret_cast<const uint16_t*>(planes.data[0] + qsizetype(y) * planes.strides[0]);
        const auto* p1 = reinterpret_cast<const uint16_t*>(planes.data[1] + qsizetype(y) * planes.strides[1]);
        const auto* p2 = reinterpret_cast<const uint16_t*>(planes.data[2] + qsizetype(y) * planes.strides[2]);
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        if (planes.rgb) {
            for (int x = 0; x < width; ++x)
                line[x] = toPixel(light(p2[x] * yScale), light(p0[x] * yScale), light(p1[x] * yScale));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const float luma = (p0[x] - yOffset) * yScale;
            const float cb = (p1[x] - 32768.0f) * cScale, cr = (p2[x] - 32768.0f) * cScale;
            line[x] = toPixel(light(luma + crToR * cr), light(luma - cbToG * cb - crToG * cr), light(luma + cbToB * cb));
        }
    }
}

}  // namespace mpv_colours
