#include "video/mp4_frames.h"

#include <QIODevice>
#include <algorithm>
#include <limits>
#include <vector>

// The file is a tree of boxes: a 32-bit size (1: a 64-bit size follows the type; 0: up to the end
// of what holds it), a four-letter type, then the content. The frame count sits in
// moov/trak/mdia/minf/stbl/stsz of the video track (its handler, mdia/hdlr, says "vide").
// Every size and offset comes from the file and is checked before use; tables are read a block
// at a time, so a box that claims gigabytes costs no memory.

namespace {

constexpr quint32 fourcc(const char (&name)[5]) {
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16 | quint32(quint8(name[2])) << 8 |
           quint32(quint8(name[3]));
}

quint32 be32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint64 be64(const uchar* p) { return quint64(be32(p)) << 32 | be32(p + 4); }

// Past this many boxes side by side the file is not one a writer made: reading on would only
// take time.
constexpr int kMaxBoxesInOne = 10000;
// Later than any edit's end: a sample time plus one duration stays far from overflowing.
constexpr qint64 kFarFuture = qint64(1) << 62;

class Reader {
public:
    explicit Reader(QIODevice& device) : device_(device), size_(device.size()) {}
    qint64 size() const { return size_; }
    // `length` bytes at `pos`, all inside the file.
    bool read(qint64 pos, uchar* out, qint64 length) {
        if (pos < 0 || length < 0 || pos > size_ || length > size_ - pos)
            return false;
        return device_.seek(pos) && device_.read(reinterpret_cast<char*>(out), length) == length;
    }

private:
    QIODevice& device_;
    const qint64 size_;
};

struct Box {
    quint32 type = 0;
    qint64 body = 0;  // the first byte after the header
    qint64 end = 0;   // one past the last byte
};

// The box that starts at `pos` and must end by `limit`; nothing when it does not fit.
std::optional<Box> boxAt(Reader& in, qint64 pos, qint64 limit) {
    uchar header[16];
    if (limit - pos < 8 || !in.read(pos, header, 8))
        return {};
    Box box{be32(header + 4), pos + 8, 0};
    quint64 size = be32(header);
    if (size == 1) {
        if (limit - pos < 16 || !in.read(pos + 8, header + 8, 8))
            return {};
        size = be64(header + 8);
        box.body = pos + 16;
    } else if (size == 0) {
        size = quint64(limit - pos);
    }
    if (size < quint64(box.body - pos) || size > quint64(limit - pos))
        return {};
    box.end = pos + qint64(size);
    return box;
}

// Calls visit(box) for the boxes inside [begin, end) in order; false as soon as a box does not
// fit, there are too many, or visit(box) returns false. Fewer than 8 bytes left over are padding.
template <class Visit>
bool forEachBox(Reader& in, qint64 begin, qint64 end, Visit visit) {
    int boxes = 0;
    for (qint64 pos = begin; end - pos >= 8; ++boxes) {
        const std::optional<Box> box = boxAt(in, pos, end);
        if (!box || boxes == kMaxBoxesInOne || !visit(*box))
            return false;
        pos = box->end;
    }
    return true;
}

// A table of `count` entries of `entrySize` bytes that starts at `pos`.
struct Table {
    qint64 pos = 0;
    qint64 count = 0;
    int entrySize = 0;
    bool present = false;
};

// The table of a full box (version and flags first) whose entry count stands at `countAt` bytes
// into its content and whose entries follow it; nothing when they do not fit inside the box.
std::optional<Table> tableIn(Reader& in, const Box& box, int countAt, int entrySize) {
    uchar count[4];
    if (box.end - box.body < countAt + 4 || !in.read(box.body + countAt, count, 4))
        return {};
    Table table{box.body + countAt + 4, be32(count), entrySize, true};
    if (table.count * entrySize > box.end - table.pos)
        return {};
    return table;
}

// Reads the entries of a table one after the other, a block at a time.
class Entries {
public:
    Entries(Reader& in, const Table& table)
        : in_(in), pos_(table.pos), left_(table.count), size_(table.entrySize),
          buffer_(size_ > 0 ? size_t(std::min<qint64>(table.count * size_, kBlock / size_ * size_)) : 0) {
        if (size_ <= 0)
            left_ = 0;  // no such table
    }

    // The next entry; nullptr when none is left or the file cannot be read.
    const uchar* next() {
        if (left_ == 0)
            return nullptr;
        if (at_ == filled_) {
            const qint64 bytes = std::min<qint64>(left_ * size_, qint64(buffer_.size()));
            if (!in_.read(pos_, buffer_.data(), bytes)) {
                left_ = 0;
                return nullptr;
            }
            pos_ += bytes;
            filled_ = bytes;
            at_ = 0;
        }
        const uchar* entry = buffer_.data() + at_;
        at_ += size_;
        --left_;
        return entry;
    }

private:
    static constexpr qint64 kBlock = 64 * 1024;
    Reader& in_;
    qint64 pos_;
    qint64 left_;
    const int size_;
    std::vector<uchar> buffer_;
    qint64 filled_ = 0;
    qint64 at_ = 0;
};

// The sizes of the samples: one size for all, or a table of 4, 8, 16 or 32 bits an entry.
struct SampleSizes {
    qint64 count = 0;
    quint32 uniform = 0;  // 0: each sample has its own
    int bits = 32;
    Table table;
    bool present = false;
};

class SizeReader {
public:
    SizeReader(Reader& in, const SampleSizes& sizes) : sizes_(sizes), entries_(in, sizes.table) {}
    // The next sample's size; nothing when the file cannot be read.
    std::optional<quint32> next() {
        if (sizes_.uniform)
            return sizes_.uniform;
        if (sizes_.bits == 4) {
            if (lowHalfLeft_) {
                lowHalfLeft_ = false;
                return byte_ & 0x0f;
            }
            const uchar* entry = entries_.next();
            if (!entry)
                return {};
            byte_ = *entry;
            lowHalfLeft_ = true;
            return byte_ >> 4;
        }
        const uchar* entry = entries_.next();
        if (!entry)
            return {};
        switch (sizes_.bits) {
        case 8: return entry[0];
        case 16: return quint32(entry[0]) << 8 | entry[1];
        default: return be32(entry);
        }
    }

private:
    const SampleSizes& sizes_;
    Entries entries_;
    uchar byte_ = 0;
    bool lowHalfLeft_ = false;
};

struct Track {
    quint32 handler = 0;
    quint32 timescale = 0;
    Table edits;
    int editVersion = 0;
    Table times;    // stts: sample count, duration
    Table offsets;  // ctts: sample count, offset of the presentation time
    Table chunks;   // stsc: first chunk, samples a chunk, description
    Table chunkOffsets;
    SampleSizes sizes;
};

// Reads the version (0 or 1) of a full box; nothing for others.
std::optional<int> versionOf(Reader& in, const Box& box) {
    uchar version = 0;
    if (box.end - box.body < 4 || !in.read(box.body, &version, 1) || version > 1)
        return {};
    return version;
}

// The time scale of an mvhd or mdhd box.
std::optional<quint32> timescaleIn(Reader& in, const Box& box) {
    const std::optional<int> version = versionOf(in, box);
    const int at = version == 1 ? 20 : 12;
    uchar scale[4];
    if (!version || box.end - box.body < at + 4 || !in.read(box.body + at, scale, 4))
        return {};
    return be32(scale);
}

// Sets `table` from `box`, once: a second table of the same kind makes the track unreadable.
bool takeTable(std::optional<Table> found, Table& table) {
    if (!found || table.present)
        return false;
    table = *found;
    return true;
}

bool readSampleTable(Reader& in, const Box& stbl, Track& track) {
    return forEachBox(in, stbl.body, stbl.end, [&](const Box& box) {
        switch (box.type) {
        case fourcc("stts"): return takeTable(tableIn(in, box, 4, 8), track.times);
        case fourcc("ctts"): return takeTable(tableIn(in, box, 4, 8), track.offsets);
        case fourcc("stsc"): return takeTable(tableIn(in, box, 4, 12), track.chunks);
        case fourcc("stco"): return takeTable(tableIn(in, box, 4, 4), track.chunkOffsets);
        case fourcc("co64"): return takeTable(tableIn(in, box, 4, 8), track.chunkOffsets);
        case fourcc("stsz"):
        case fourcc("stz2"): {
            uchar head[12];
            if (track.sizes.present || box.end - box.body < 12 || !in.read(box.body, head, 12))
                return false;
            SampleSizes& sizes = track.sizes;
            sizes.present = true;
            sizes.count = be32(head + 8);
            if (box.type == fourcc("stsz")) {
                sizes.uniform = be32(head + 4);
            } else {
                sizes.bits = head[7];
                if (sizes.bits != 4 && sizes.bits != 8 && sizes.bits != 16)
                    return false;
            }
            if (sizes.uniform)
                return true;
            const qint64 bytes = (sizes.count * sizes.bits + 7) / 8;
            if (bytes > box.end - (box.body + 12))
                return false;
            // 4-bit sizes are read a byte (two samples) at a time.
            sizes.table = Table{box.body + 12, sizes.bits == 4 ? bytes : sizes.count, std::max(1, sizes.bits / 8), true};
            return true;
        }
        default: return true;
        }
    });
}

bool readMedia(Reader& in, const Box& mdia, Track& track) {
    return forEachBox(in, mdia.body, mdia.end, [&](const Box& box) {
        switch (box.type) {
        case fourcc("mdhd"): {
            const std::optional<quint32> scale = timescaleIn(in, box);
            track.timescale = scale.value_or(0);
            return scale.has_value();
        }
        case fourcc("hdlr"): {
            uchar type[4];
            if (box.end - box.body < 12 || !in.read(box.body + 8, type, 4))
                return false;
            track.handler = be32(type);
            return true;
        }
        case fourcc("minf"):
            return forEachBox(in, box.body, box.end, [&](const Box& stbl) {
                return stbl.type != fourcc("stbl") || readSampleTable(in, stbl, track);
            });
        default: return true;
        }
    });
}

// Reads a trak box; false when a box it needs is broken or doubled.
bool readTrack(Reader& in, const Box& trak, Track& track) {
    bool media = false;
    return forEachBox(in, trak.body, trak.end, [&](const Box& box) {
        if (box.type == fourcc("edts")) {
            return forEachBox(in, box.body, box.end, [&](const Box& elst) {
                if (elst.type != fourcc("elst"))
                    return true;
                const std::optional<int> version = versionOf(in, elst);
                track.editVersion = version.value_or(0);
                return version && takeTable(tableIn(in, elst, 4, *version == 1 ? 20 : 12), track.edits);
            });
        }
        if (box.type != fourcc("mdia"))
            return true;
        if (media)
            return false;
        media = true;
        return readMedia(in, box, track);
    });
}

// Every sample lies inside the file and has bytes, the chunks hold exactly the samples the sizes
// list, and all of them together are no bigger than the file (which bounds their number).
bool samplesInsideFile(Reader& in, const Track& track) {
    const qint64 samples = track.sizes.count;
    const qint64 chunks = track.chunkOffsets.count;
    if (samples <= 0 || chunks <= 0 || track.chunks.count <= 0)
        return false;
    Entries runs(in, track.chunks);
    Entries offsets(in, track.chunkOffsets);
    SizeReader sizes(in, track.sizes);
    const bool wide = track.chunkOffsets.entrySize == 8;
    const uchar* run = runs.next();
    if (!run || be32(run) != 1)
        return false;
    qint64 counted = 0;
    qint64 allBytes = 0;
    for (qint64 runLeft = track.chunks.count; runLeft > 0; --runLeft) {
        const qint64 first = be32(run);
        const qint64 perChunk = be32(run + 4);
        const uchar* nextRun = runLeft > 1 ? runs.next() : nullptr;
        if (runLeft > 1 && !nextRun)
            return false;
        const qint64 last = nextRun ? qint64(be32(nextRun)) - 1 : chunks;
        if (perChunk <= 0 || last < first || last > chunks)
            return false;
        for (qint64 chunk = first; chunk <= last; ++chunk) {
            if (perChunk > samples - counted)
                return false;
            const uchar* offset = offsets.next();
            if (!offset)
                return false;
            const quint64 start = wide ? be64(offset) : be32(offset);
            if (start > quint64(in.size()))
                return false;
            const qint64 room = in.size() - qint64(start);
            qint64 bytes = 0;
            if (const qint64 each = track.sizes.uniform) {
                if (perChunk > room / each)
                    return false;
                bytes = perChunk * each;
            }
            for (qint64 i = 0; !track.sizes.uniform && i < perChunk; ++i) {
                const std::optional<quint32> size = sizes.next();
                if (!size || *size == 0 || *size > room - bytes)
                    return false;
                bytes += *size;
            }
            if (bytes > in.size() - allBytes)
                return false;
            allBytes += bytes;
            counted += perChunk;
        }
        run = nextRun;
    }
    return counted == samples;
}

// The sum of the counts of a table of (count, value) runs, or `limit` + 1 once it exceeds it.
std::optional<qint64> runTotal(Reader& in, const Table& table, qint64 limit) {
    Entries entries(in, table);
    qint64 total = 0;
    for (qint64 i = 0; i < table.count && total <= limit; ++i) {
        const uchar* entry = entries.next();
        if (!entry)
            return {};
        total += be32(entry);
    }
    return std::min(total, limit + 1);
}

// The player shows every sample: there is no edit list, or one edit (after empty ones, which only
// delay the start) at normal speed whose span holds the presentation time of every sample.
bool everySampleShown(Reader& in, const Track& track, quint32 movieTimescale) {
    if (!track.edits.present || track.edits.count == 0)
        return true;
    Entries edits(in, track.edits);
    const bool v1 = track.editVersion == 1;
    qint64 editStart = -1;
    quint64 editDuration = 0;
    for (qint64 i = 0; i < track.edits.count; ++i) {
        const uchar* edit = edits.next();
        if (!edit)
            return false;
        const quint64 duration = v1 ? be64(edit) : be32(edit);
        const qint64 mediaTime = v1 ? qint64(be64(edit + 8)) : qint32(be32(edit + 4));
        const uchar* rate = edit + (v1 ? 16 : 8);
        if (mediaTime == -1 && editStart < 0)
            continue;  // an empty edit before the one that shows the media
        const bool normalSpeed = rate[0] == 0 && rate[1] == 1 && rate[2] == 0 && rate[3] == 0;
        if (editStart >= 0 || mediaTime < 0 || !normalSpeed || duration == 0)
            return false;
        editStart = mediaTime;
        editDuration = duration;
    }
    if (editStart < 0 || movieTimescale == 0 || track.timescale == 0)
        return false;
    // The edit's end in the track's time scale, rounded to the nearest tick.
    const unsigned __int128 span =
        (static_cast<unsigned __int128>(editDuration) * track.timescale + movieTimescale / 2) / movieTimescale;
    // Capped far above any time a sample can have before the check below stops the walk.
    const qint64 end = qint64(std::min<unsigned __int128>(span + quint64(editStart), kFarFuture));

    // Walk the samples' decode times (stts) and presentation offsets (ctts) together.
    if (track.offsets.present && runTotal(in, track.offsets, track.sizes.count) != track.sizes.count)
        return false;
    Entries times(in, track.times);
    Entries offsets(in, track.offsets);
    qint64 timesLeft = 0;
    qint64 offsetsLeft = track.offsets.present ? 0 : track.sizes.count;
    qint64 duration = 0;
    qint64 offset = 0;
    qint64 decodeTime = 0;
    // A run of samples at once: within one, a sample shows `duration` after the one before it.
    for (qint64 samplesLeft = track.sizes.count; samplesLeft > 0;) {
        while (timesLeft == 0) {
            const uchar* entry = times.next();
            if (!entry)
                return false;
            timesLeft = be32(entry);
            duration = be32(entry + 4);
            if (duration > std::numeric_limits<qint32>::max())
                return false;
        }
        while (offsetsLeft == 0) {
            const uchar* entry = offsets.next();
            if (!entry)
                return false;
            offsetsLeft = be32(entry);
            offset = qint32(be32(entry + 4));
            if (offset < 0)
                return false;  // the player shifts such tracks in ways not followed here
        }
        const qint64 run = std::min({timesLeft, offsetsLeft, samplesLeft});
        const qint64 firstShown = decodeTime + offset;
        if (firstShown < editStart || firstShown >= end || (run - 1) * duration >= end - firstShown)
            return false;
        decodeTime += run * duration;
        timesLeft -= run;
        offsetsLeft -= run;
        samplesLeft -= run;
    }
    return true;
}

}  // namespace

namespace mp4_frames {

std::optional<qint64> videoFrames(QIODevice& file) {
    Reader in(file);
    // An MP4 or QuickTime file starts with one of these boxes.
    const std::optional<Box> first = boxAt(in, 0, in.size());
    static constexpr quint32 kFirstBoxes[] = {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("free"),
                                              fourcc("skip"), fourcc("wide"), fourcc("pnot")};
    if (!first || std::find(std::begin(kFirstBoxes), std::end(kFirstBoxes), first->type) == std::end(kFirstBoxes))
        return {};

    // The movie box, at the front or after the media data, which is stepped over unread.
    std::optional<Box> movie;
    for (qint64 pos = 0; !movie && in.size() - pos >= 8;) {
        const std::optional<Box> box = boxAt(in, pos, in.size());
        if (!box)
            return {};  // cut off before the movie box
        if (box->type == fourcc("moov"))
            movie = box;
        pos = box->end;
    }
    if (!movie)
        return {};

    quint32 movieTimescale = 0;
    std::optional<Track> video;
    int videoTracks = 0;
    const bool read = forEachBox(in, movie->body, movie->end, [&](const Box& box) {
        switch (box.type) {
        case fourcc("mvhd"):
            movieTimescale = timescaleIn(in, box).value_or(0);
            return true;
        case fourcc("mvex"):
            return false;  // fragments: the samples are listed all over the file
        case fourcc("trak"): {
            Track track;
            if (!readTrack(in, box, track))
                return false;
            if (track.handler == fourcc("vide") && ++videoTracks == 1)
                video = track;
            return true;
        }
        default: return true;
        }
    });
    if (!read || videoTracks != 1 || !samplesInsideFile(in, *video) || !everySampleShown(in, *video, movieTimescale))
        return {};
    return video->sizes.count;
}

}  // namespace mp4_frames
