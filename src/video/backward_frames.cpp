// The window of kept frames: the file it is open on, the slots of its pool, and the frames kept.
#include "video/backward_frames.h"

#include "video/backward_frames_parts.h"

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

BackwardFrames::BackwardFrames(qint64 windowBytes) : windowBytes_(windowBytes) {}

BackwardFrames::~BackwardFrames() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    poolGone_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(mutex_);
    releasePoolLocked();
    sws_freeContext(convert_);
}

void BackwardFrames::open(const QString& fileName, double firstSeconds) {
    {
        std::lock_guard lock(mutex_);
        releasePoolLocked();
        fileName_ = fileName;
        firstSeconds_ = firstSeconds;
        focus_ = firstSeconds;
        wanted_.reset();
        followed_.reset();
        followTaken_.reset();
        passesStarted_ = 0;
        passed_.reset();
        failed_ = false;
        ++generation_;
        turn_ = 0;
        open_ = true;
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void BackwardFrames::close() {
    {
        std::lock_guard lock(mutex_);
        releasePoolLocked();
        wanted_.reset();
        followed_.reset();
        ++generation_;
        open_ = false;
    }
    wake_.notify_all();  // the worker lets its decoder go
}

void BackwardFrames::releasePoolLocked() {
    frames_.clear();
    if (pool_)
        leaving_ = pool_;
    pool_.reset();  // unmapped here unless a slot of it is lent
}

int BackwardFrames::slotCountLocked() const { return pool_ ? pool_->slotCount : 0; }

BackwardFrames::Lent BackwardFrames::lendLocked(int slot) {
    ++pool_->lent[size_t(slot)];
    return Lent{pool_, slot};
}

void BackwardFrames::giveBackLocked(Lent& lent) {
    Pool& pool = *lent.pool;
    const auto slot = size_t(lent.slot);
    if (--pool.lent[slot] == 0 && pool.freeWhenBack[slot]) {
        pool.freeWhenBack[slot] = 0;
        pool.free.push_back(lent.slot);
    }
    lent.pool.reset();  // the last owner of a pool given up unmaps it
    poolGone_.notify_all();
}

qint64 BackwardFrames::poolBytes() const {
    std::lock_guard lock(mutex_);
    return pool_ && pool_->base ? pool_->slotBytes * pool_->slotCount : 0;
}

int BackwardFrames::keptCount() const {
    std::lock_guard lock(mutex_);
    return int(frames_.size());
}

double BackwardFrames::latestKept() const {
    std::lock_guard lock(mutex_);
    return frames_.empty() ? NAN : frames_.rbegin()->first;
}

std::map<double, BackwardFrames::Kept>::iterator BackwardFrames::findLocked(double seconds) {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it != frames_.end() && same(it->first, seconds))
        return it;
    return frames_.end();
}

std::map<double, BackwardFrames::Kept>::const_iterator BackwardFrames::findLocked(double seconds) const {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it != frames_.end() && same(it->first, seconds))
        return it;
    return frames_.end();
}

std::map<double, BackwardFrames::Kept>::iterator BackwardFrames::beforeLocked(double seconds) {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it == frames_.begin())
        return frames_.end();
    --it;
    return same(it->second.next, seconds) ? it : frames_.end();
}

std::map<double, BackwardFrames::Kept>::const_iterator BackwardFrames::beforeLocked(double seconds) const {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it == frames_.begin())
        return frames_.end();
    --it;
    return same(it->second.next, seconds) ? it : frames_.end();
}

BackwardFrames::Outcome BackwardFrames::before(double seconds, int stallMs, QSize size, Frame* out) {
    std::unique_lock lock(mutex_);
    if (!open_)
        return Outcome::Failed;
    if (seconds <= firstSeconds_ + kSame)
        return Outcome::NoneBefore;
    focus_ = seconds;
    auto found = beforeLocked(seconds);
    if (found == frames_.end()) {
        if (failed_)
            return Outcome::Failed;
        if (!claimLocked(seconds))
            askLocked(seconds, Job::Kind::Step);
        const auto settled = [&] {
            found = beforeLocked(seconds);
            return found != frames_.end() || failed_ || seconds <= firstSeconds_ + kSame || (!current_ && !wanted_);
        };
        // Waits as long as the worker moves: a long keyframe interval takes long to decode, a
        // stuck decoder does not hold the caller up.
        for (;;) {
            const quint64 progress = progress_;
            if (done_.wait_for(lock, std::chrono::milliseconds(stallMs),
                               [&] { return settled() || progress_ != progress; })) {
                if (settled())
                    break;
                continue;
            }
            break;
        }
        found = beforeLocked(seconds);
        if (found == frames_.end()) {
            if (seconds <= firstSeconds_ + kSame)
                return Outcome::NoneBefore;
            return failed_ ? Outcome::Failed : Outcome::NotReady;
        }
    }
    out->seconds = found->first;
    focus_ = found->first;
    out->picture = pictureOf(lock, found->second.slot, size);
    return out->picture.isNull() ? Outcome::Failed : Outcome::Found;
}

bool BackwardFrames::keptAfter(double seconds, QSize size, Frame* out) {
    std::unique_lock lock(mutex_);
    if (!open_)
        return false;
    const auto at = findLocked(seconds);
    if (at == frames_.end() || std::isnan(at->second.next))
        return false;
    const auto next = findLocked(at->second.next);
    if (next == frames_.end())
        return false;
    out->seconds = next->first;
    focus_ = next->first;
    out->picture = pictureOf(lock, next->second.slot, size);
    return !out->picture.isNull();
}

int BackwardFrames::keptRunBefore(double seconds, double* earliest) const {
    std::lock_guard lock(mutex_);
    int run = 0;
    *earliest = seconds;
    for (auto it = beforeLocked(seconds); it != frames_.end(); it = beforeLocked(it->first)) {
        ++run;
        *earliest = it->first;
    }
    return run;
}

int BackwardFrames::windowFrames() const {
    std::lock_guard lock(mutex_);
    return slotCountLocked();
}

void BackwardFrames::keep(const AVFrame* frame, float containerPeak, double seconds, quint64 generation) {
    const PoolFormat format{frame->width, frame->height, frame->format, mpv_colours::swsColorspace(frame),
                            frame->color_range == AVCOL_RANGE_JPEG, mpv_colours::of(frame, containerPeak)};
    std::unique_lock lock(mutex_);
    if (generation != generation_ || quit_)
        return;
    if (!pool_ || !(pool_->format == format)) {
        // The first frame, or the picture changed its size or kind mid-file: a new pool, mapped
        // once the old one is gone (a picture may still be converted out of it).
        releasePoolLocked();
        poolGone_.wait(lock, [&] { return leaving_.expired() || quit_; });
        if (generation != generation_ || quit_ || pool_)
            return;
        pool_ = std::make_shared<Pool>(format, windowBytes_);
    }
    if (!pool_->base)
        return;  // a single frame is larger than the window: nothing is kept
    const int slot = freeSlotLocked(focus_);
    if (slot < 0)
        return;
    Lent lent = lendLocked(slot);
    lock.unlock();

    uint8_t* planes[4] = {};
    int strides[4] = {};
    lent.pool->planes(slot, planes, strides);
    av_image_copy(planes, strides, const_cast<const uint8_t**>(frame->data), frame->linesize,
                  AVPixelFormat(format.format), format.width, format.height);

    lock.lock();
    // A close, an open or a new pool meanwhile gave the pool up: the frame goes with it.
    if (lent.pool == pool_ && findLocked(seconds) == frames_.end())
        frames_[seconds] = Kept{slot, NAN};
    else
        lent.pool->free.push_back(slot);
    giveBackLocked(lent);
}

int BackwardFrames::freeSlotLocked(double focus) {
    Pool& pool = *pool_;
    for (;;) {
        if (!pool.free.empty()) {
            const int slot = pool.free.back();
            pool.free.pop_back();
            return slot;
        }
        if (frames_.empty())
            return -1;
        // The user walks towards earlier frames: frames far above the one shown go first, then the
        // earliest ones (an older window further back, or the start of this pass).
        const long keepAbove = std::min(kKeepAbove, pool.slotCount / 4);
        auto victim = frames_.begin();
        if (std::distance(frames_.upper_bound(focus + kSame), frames_.end()) > keepAbove)
            victim = std::prev(frames_.end());
        const int slot = victim->second.slot;
        frames_.erase(victim);
        if (pool.lent[size_t(slot)] == 0)
            return slot;
        // A picture is being made of it: the slot is free once that is done.
        pool.freeWhenBack[size_t(slot)] = 1;
    }
}

