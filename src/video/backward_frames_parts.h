#pragma once
// What the files of the kept frames share among themselves: their constants and the slot pool.
#include "video/backward_frames.h"

#include <algorithm>
#include <cmath>
#include <sys/mman.h>

extern "C" {
#include <libavutil/imgutils.h>
}

namespace backward_frames_parts {

// Two times closer than this are the same frame: mpv and our decoder compute them alike from
// the same timestamps, and no video shows two frames within a millisecond.
inline constexpr double kSame = 0.0005;
// How many frames above the user's place are kept once the pool is full: a step forward after
// a few steps back still finds them.
inline constexpr int kKeepAbove = 8;
// How far past the followed frame the follower decodes before it waits for the video to move
// on: enough that it is not woken for every frame of a play, and that a Stop finds it past the
// frame shown, little enough that it never runs far ahead of mpv's own decoding.
inline constexpr double kFollowAhead = 0.25;
// ... and at most this share of the window's frames past it, so that most of what it keeps lies
// before the frame shown.
inline constexpr int kFollowAheadShare = 8;
// After a jump, the follower starts this many frames before the frame the video moves on from:
// a Stop after a few forward steps finds the frames before where they began kept as well.
inline constexpr int kFollowBehindFrames = 32;
// A window of fewer frames than this (a video of some 100 megapixels) is not worth following:
// what it could keep is gone a moment after a Stop, and decoding such frames twice while mpv
// plays them costs the play.
inline constexpr int kFollowMinFrames = 8;
// Where a file has no index of its keyframes (MPEG-TS, MPEG-PS), reading on from where the
// decoder stands is taken as quicker than a seek up to this far ahead.
inline constexpr double kReadOnSeconds = 2.0;
// A follower that starts from a keyframe at most this long before the followed frame decodes
// on one thread; one further back has to catch up, on two.
inline constexpr double kFollowOneThreadSeconds = 1.5;

// False when either is NaN (unknown).
inline bool same(double a, double b) { return std::abs(a - b) <= kSame; }

}  // namespace backward_frames_parts

// The slots of the kept frames, in one mapping (none when a single frame is larger than the
// window). A pool given up while one of its slots is lent is unmapped by the last owner.
struct BackwardFrames::Pool {
    const PoolFormat format;
    unsigned char* base = nullptr;
    qint64 slotBytes = 0;
    int slotCount = 0;
    std::vector<int> free;
    std::vector<int> lent;           // per slot: how many use it out of the lock
    std::vector<char> freeWhenBack;  // per slot: its frame left the window while it was lent

    Pool(const PoolFormat& f, qint64 windowBytes) : format(f) {
        const int bytes = av_image_get_buffer_size(AVPixelFormat(f.format), f.width, f.height, 64);
        slotBytes = bytes > 0 ? (qint64(bytes) + 63) / 64 * 64 : 0;
        slotCount = slotBytes > 0 ? int(std::min<qint64>(windowBytes / slotBytes, 100000)) : 0;
        if (slotCount > 0) {
            void* mapping = mmap(nullptr, size_t(slotBytes) * size_t(slotCount), PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            base = mapping == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapping);
        }
        if (!base) {
            slotCount = 0;
            return;
        }
        for (int slot = slotCount - 1; slot >= 0; --slot)
            free.push_back(slot);
        lent.assign(size_t(slotCount), 0);
        freeWhenBack.assign(size_t(slotCount), 0);
    }
    ~Pool() {
        if (base)
            munmap(base, size_t(slotBytes) * size_t(slotCount));
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    void planes(int slot, uint8_t* data[4], int strides[4]) const {
        av_image_fill_arrays(data, strides, base + qint64(slot) * slotBytes, AVPixelFormat(format.format),
                             format.width, format.height, 64);
    }
};
