// The frame count read from an MP4 header, on movies built here box by box: the layouts writers
// use give the count, and broken or hostile headers give none (and neither crash nor allocate
// what they claim). Real files from ffmpeg are checked in frame_count_test.cpp.
#include "video/mp4_frames.h"

#include <QBuffer>
#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Writes the high byte first, the order MP4 uses: u16(0x1234) gives 12 34. u32 and u64 are built
// from it, so every number of the movies built here has that order whatever the machine.
QByteArray u16(quint16 v) {
    QByteArray bytes;
    bytes.append(char(v >> 8)).append(char(v));
    return bytes;
}
QByteArray u32(quint32 v) { return u16(quint16(v >> 16)) + u16(quint16(v)); }
QByteArray u64(quint64 v) { return u32(quint32(v >> 32)) + u32(quint32(v)); }

// The size field counts its own four bytes and the four of the type, so a box without content has
// size 8. `type` must have at least four characters; exactly four are taken.
QByteArray box(const char* type, const QByteArray& content) {
    return u32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}
// The version fills the top byte of a 32-bit word and the 24 flag bits below it stay zero. The
// box's own fields therefore begin four bytes after the type, which the offsets given to patched()
// rely on.
QByteArray fullBox(const char* type, int version, const QByteArray& content) {
    return box(type, u32(quint32(version) << 24) + content);
}

// A movie of one track whose samples are `sampleSize` bytes, `perChunk` to a chunk.
struct Movie {
    // With these defaults there are two chunks of three 10-byte samples. The patched cases below
    // count their offsets and limits on these numbers, so a change here means going through them
    // again.
    int samples = 6;
    int perChunk = 3;
    // Must fit the field that sizeBits chooses: at most 15 for 4 bits and 255 for 8.
    quint32 sampleSize = 10;
    bool moovFirst = false;
    bool largeMdat = false;    // the media box with a 64-bit size
    bool wideOffsets = false;  // co64 rather than stco
    int sizeBits = 32;         // stz2 for 4, 8 or 16
    bool uniformSize = false;  // one size in stsz for all samples
    const char* handler = "vide";
    int videoTracks = 1;
    bool soundTrack = false;  // a second track, after the video
    bool fragmented = false;
    QByteArray edits;  // elst content after version and flags; empty: none
    std::function<QByteArray(QByteArray)> editSampleTable;  // changes stbl's content

    // Lays out the file in two passes: the movie box is built once to learn its size and once more
    // with the real offsets. With the defaults, ftyp takes 24 bytes and the media header 8, so the
    // samples start at byte 32 and the chunks at 32 and 62.
    QByteArray bytes() const {
        const QByteArray ftyp = box("ftyp", QByteArray("isom") + u32(512) + QByteArray("isomavc1"));
        QByteArray media(samples * int(sampleSize), char(0x5a));
        const int mdatHeader = largeMdat ? 16 : 8;
        // The offsets depend on the movie box's size when it comes first, which does not.
        const qint64 moovSize = moov(0).size();
        // An offset counts from the start of the file to the first sample byte, past the media
        // box's header, which is why the header's length matters here.
        const qint64 dataStart = ftyp.size() + (moovFirst ? moovSize : 0) + mdatHeader;
        // A size field of 1 says that the real size follows the type as 64 bits. That size
        // includes the 16 header bytes: 76 for 60 bytes of media.
        const QByteArray mdat = largeMdat ? u32(1) + QByteArray("mdat") + u64(quint64(16 + media.size())) + media
                                          : box("mdat", media);
        const QByteArray movie = moov(dataStart);
        return moovFirst ? ftyp + movie + mdat : ftyp + mdat + movie;
    }

private:
    // The time scale is 1000 and each sample lasts 100, so six samples make a duration of 600, the
    // figure the edit lists are measured against.
    QByteArray moov(qint64 dataStart) const {
        QByteArray content = fullBox("mvhd", 0, u32(0) + u32(0) + u32(1000) + u32(samples * 100) + QByteArray(80, 0));
        for (int t = 0; t < videoTracks; ++t)
            content += trak(dataStart, handler);
        // The sound track repeats the video's sample tables and chunk offsets; just the handler
        // type tells the two apart.
        if (soundTrack)
            content += trak(dataStart, "soun");
        // The mvex box alone marks the movie as fragmented. The sample tables stay complete, so a
        // count could still be read from them if the mark were ignored.
        if (fragmented)
            content += box("mvex", fullBox("trex", 0, u32(1) + u32(1) + u32(0) + u32(0) + u32(0)));
        return box("moov", content);
    }

    QByteArray trak(qint64 dataStart, const char* handlerType) const {
        QByteArray stbl = fullBox("stts", 0, u32(1) + u32(quint32(samples)) + u32(100));
        // Rounds up, so a part-filled last chunk counts: 7 samples at 3 to a chunk give 3 chunks.
        const int chunks = (samples + perChunk - 1) / perChunk;
        if (samples % perChunk == 0) {
            stbl += fullBox("stsc", 0, u32(1) + u32(1) + u32(quint32(perChunk)) + u32(1));
        } else {
            // A run holds from its first chunk until the next run begins. Seven samples give 3 per
            // chunk from chunk 1 and 1 per chunk from chunk 3. There must be more samples than
            // perChunk here, or both runs would start at chunk 1.
            stbl += fullBox("stsc", 0, u32(2) + u32(1) + u32(quint32(perChunk)) + u32(1) + u32(quint32(chunks)) +
                                           u32(quint32(samples % perChunk)) + u32(1));
        }
        if (sizeBits == 32) {
            // A size other than zero applies to all samples and no table follows; zero announces
            // one entry per sample. The loop below is skipped in the first case.
            QByteArray table = u32(uniformSize ? sampleSize : 0) + u32(quint32(samples));
            for (int i = 0; !uniformSize && i < samples; ++i)
                table += u32(sampleSize);
            stbl += fullBox("stsz", 0, table);
        } else {
            // The field size is the last byte of this word; the three before it are reserved and
            // zero.
            QByteArray table = u32(quint32(sizeBits)) + u32(quint32(samples));
            // At 4 bits two samples share a byte, the earlier one in the high half, so a byte is
            // written on even samples only. An odd count leaves the last low half zero: seven
            // samples of size 9 give 99 99 99 90.
            for (int i = 0; i < samples; ++i) {
                if (sizeBits == 16)
                    table += u16(quint16(sampleSize));
                else if (sizeBits == 8)
                    table += char(sampleSize);
                else if (i % 2 == 0)
                    table += char(sampleSize << 4 | (i + 1 < samples ? sampleSize : 0));
            }
            stbl += fullBox("stz2", 0, table);
        }
        QByteArray offsets = u32(quint32(chunks));
        for (int c = 0; c < chunks; ++c) {
            // Chunks lie back to back in the media, so each starts perChunk * sampleSize bytes
            // after the one before.
            const quint64 at = quint64(dataStart) + quint64(c) * perChunk * sampleSize;
            offsets += wideOffsets ? u64(at) : u32(quint32(at));
        }
        stbl += fullBox(wideOffsets ? "co64" : "stco", 0, offsets);
        // The change comes before the enclosing boxes are made, so their sizes fit the new table.
        // Chunk offsets are not recomputed for it, but the sizing pass of bytes() runs it too.
        if (editSampleTable)
            stbl = editSampleTable(stbl);
        const QByteArray minf = box("minf", box("stbl", stbl));
        const QByteArray mdia = box("mdia", fullBox("mdhd", 0, u32(0) + u32(0) + u32(1000) + u32(samples * 100) + u32(0)) +
                                                fullBox("hdlr", 0, u32(0) + QByteArray(handlerType, 4) + QByteArray(12, 0) + '\0') +
                                                minf);
        QByteArray content = fullBox("tkhd", 0, QByteArray(80, 0));
        // Without edits the edts box is left out altogether, rather than written with an empty
        // list.
        if (!edits.isEmpty())
            content += box("edts", fullBox("elst", 0, edits));
        return box("trak", content + mdia);
    }
};

// Takes its own copy because QBuffer works on the array it is pointed to, which must outlive the
// reading.
std::optional<qint64> framesOf(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return mp4_frames::videoFrames(buffer);
}

// An edit list entry: duration in the movie's time scale, start in the track's, rate.
QByteArray edit(quint32 duration, qint32 mediaTime, quint16 rate = 1) {
    // A start of -1 is stored as 0xffffffff and marks an empty edit. The rate is a whole part
    // followed by a fraction, here zero. edit(600, 0) covers all six samples of 100.
    return u32(duration) + u32(quint32(mediaTime)) + u16(rate) + u16(0);
}

// Replaces the 32-bit field `at` bytes after the first `type` by `value`.
QByteArray patched(QByteArray bytes, const char* type, int at, quint32 value) {
    // Counting starts after the type, so -8 reaches the box's size field and 0 the version and
    // flags of a full box. The sizes of enclosing boxes are not adjusted. If the type is missing
    // the bytes come back unchanged, and a case expecting no count then fails.
    const qsizetype found = bytes.indexOf(QByteArray(type, 4));
    if (found >= 0)
        bytes.replace(found + 4 + at, 4, u32(value));
    return bytes;
}

TEST(Mp4Frames, TheLayoutsWritersUseGiveTheSampleCount) {
    const struct {
        const char* name;
        std::function<void(Movie&)> make;
        qint64 frames;
    } cases[] = {
        {"media first", [](Movie&) {}, 6},
        {"movie first", [](Movie& m) { m.moovFirst = true; }, 6},
        {"64-bit media size", [](Movie& m) { m.largeMdat = true; }, 6},
        {"64-bit chunk offsets", [](Movie& m) { m.wideOffsets = true; }, 6},
        {"one size for all", [](Movie& m) { m.uniformSize = true; }, 6},
        {"16-bit sizes", [](Movie& m) { m.sizeBits = 16; }, 6},
        {"8-bit sizes", [](Movie& m) { m.sizeBits = 8; }, 6},
        {"4-bit sizes, odd count", [](Movie& m) { m.sizeBits = 4, m.samples = 7, m.sampleSize = 9; }, 7},
        {"a last chunk part full", [](Movie& m) { m.samples = 7; }, 7},
        {"an edit over all", [](Movie& m) { m.edits = u32(1) + edit(600, 0); }, 6},
        {"an empty edit, then all", [](Movie& m) { m.edits = u32(2) + edit(500, -1) + edit(600, 0); }, 6},
        {"a sound track beside it", [](Movie& m) { m.soundTrack = true; }, 6},
    };
    for (const auto& c : cases) {
        Movie movie;
        c.make(movie);
        EXPECT_EQ(framesOf(movie.bytes()), c.frames) << c.name;
    }
}

TEST(Mp4Frames, BrokenOrHostileHeadersGiveNoCount) {
    // Both undamaged layouts must give 6 first; otherwise a missing count below would prove
    // nothing about the damage.
    const QByteArray good = Movie{}.bytes();
    ASSERT_EQ(framesOf(good), 6);
    const QByteArray goodFirst = [] {
        Movie m;
        m.moovFirst = true;
        return m.bytes();
    }();
    ASSERT_EQ(framesOf(goodFirst), 6);
    auto movie = [](const std::function<void(Movie&)>& change) {
        Movie m;
        change(m);
        return m.bytes();
    };
    // For changes that alter the table's length or must leave the boxes around it consistent,
    // where patched() on the whole file would not do.
    auto withTable = [&](const std::function<QByteArray(QByteArray)>& edit) {
        return movie([&](Movie& m) { m.editSampleTable = edit; });
    };
    QByteArray manyBoxes = good;
    {
        // The movie box filled with ten thousand and one empty boxes before its tracks.
        const qsizetype moov = manyBoxes.indexOf("moov") - 4;
        QByteArray filler;
        for (int i = 0; i < 10001; ++i)
            filler += box("free", {});
        // Inserted just after the movie box's 8-byte header. That box is last in this layout, so
        // the media does not move, the chunk offsets stay right, and the new size simply runs to
        // the end of the file.
        manyBoxes.insert(moov + 8, filler);
        manyBoxes.replace(moov, 4, u32(quint32(manyBoxes.size() - moov)));
    }
    // A fixed formula, so each run sees the same bytes. The first is 13, which makes the leading
    // size at least 0x0d000000, far beyond the 4096 bytes there are.
    QByteArray random(4096, 0);
    for (int i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);

    // In stsz, offset 8 is the count and 12 the first size, so 16 is the second sample and 28 the
    // fifth. In stco, 4 is the count and 12 the second chunk's offset. In stsc, 4 is the count, 8
    // the first chunk and 12 the samples per chunk.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"nothing", {}},
        {"seven bytes", good.left(7)},
        {"no box at the front", random},
        {"a RIFF file", QByteArray("RIFF") + u32(4000) + QByteArray("AVI LIST") + QByteArray(4000, 0)},
        {"cut inside the media, movie after it", good.left(good.size() - 100)},
        {"cut inside the media, movie first", goodFirst.left(goodFirst.size() - 5)},
        {"cut inside the movie box", good.left(good.size() - 20)},
        {"first box longer than the file", patched(good, "ftyp", -8, 0xfffffff0)},
        {"movie box longer than the file", patched(good, "moov", -8, 0x7fffffff)},
        {"box shorter than its header", patched(good, "moov", -8, 4)},
        {"64-bit size past the file", patched(movie([](Movie& m) { m.largeMdat = true; }), "mdat", 0, 0x80000000)},
        {"64-bit size shorter than its header", patched(movie([](Movie& m) { m.largeMdat = true; }), "mdat", 4, 8)},
        {"track longer than the movie", patched(good, "trak", -8, 0x00100000)},
        {"sample table longer than its parent", patched(good, "stbl", -8, 0x00010000)},
        {"four billion sizes in a small box", patched(good, "stsz", 8, 0xffffffff)},
        {"four billion chunk offsets", patched(good, "stco", 4, 0xffffffff)},
        {"four billion chunk runs", patched(good, "stsc", 4, 0xffffffff)},
        {"four billion edits", movie([](Movie& m) { m.edits = u32(0xffffffff) + edit(600, 0); })},
        {"huge 4-bit size table", patched(movie([](Movie& m) { m.sizeBits = 4; }), "stz2", 8, 0xffffffff)},
        {"odd field size", patched(movie([](Movie& m) { m.sizeBits = 8; }), "stz2", 4, 12)},
        {"more sizes than the chunks hold", withTable([](QByteArray t) { return patched(t, "stsc", 12, 2); })},
        {"fewer sizes than the chunks hold", withTable([](QByteArray t) { return patched(t, "stsz", 8, 5); })},
        {"a sample of no bytes", patched(good, "stsz", 16, 0)},
        {"a sample past the end of the file", patched(good, "stsz", 28, 0x7ffffff0)},
        {"more sample bytes than the file holds", withTable([](QByteArray t) {
             // A hundred chunks of three 10-byte samples, all at the first chunk's place.
             const qsizetype stco = t.indexOf("stco") - 4;
             // Skips the header, the version word and the count, 16 bytes, to reach the first
             // offset.
             const QByteArray first = t.mid(stco + 16, 4);
             QByteArray chunks = u32(100);
             for (int i = 0; i < 100; ++i)
                 chunks += first;
             t.replace(stco, 8 + 4 + 4 + 2 * 4, fullBox("stco", 0, chunks));
             // The tables agree, 300 sizes for 100 chunks of 3, and each chunk lies inside the
             // file. Only the sum gives it away: 3000 sample bytes in a file of under 1000.
             return t.replace(t.indexOf("stsz") - 4, 8 + 4 + 4 + 4 + 6 * 4, fullBox("stsz", 0, u32(10) + u32(300)));
         })},
        {"a chunk past the end of the file", patched(good, "stco", 12, 0xfffffff0)},
        {"a chunk that runs over the end", patched(good, "stco", 12, quint32(good.size() - 20))},
        {"a chunk of one-size samples that runs over the end", [&] {
             const QByteArray bytes = movie([](Movie& m) { m.uniformSize = true; });
             // Measured on this movie, which is shorter than `good` for want of a size table. The
             // second chunk needs 30 bytes and finds 20.
             return patched(bytes, "stco", 12, quint32(bytes.size() - 20));
         }()},
        {"64-bit chunk offset past the file",
         patched(movie([](Movie& m) { m.wideOffsets = true; }), "co64", 8, 0xffffffff)},
        {"chunk runs from chunk 0", patched(good, "stsc", 8, 0)},
        {"no samples in a chunk", patched(good, "stsc", 12, 0)},
        {"chunk runs past the last chunk", withTable([](QByteArray t) {
             // Adds a run from chunk 9 to a table of two chunks. The search needs the exact bytes
             // of the default stsc box.
             return t.replace(fullBox("stsc", 0, u32(1) + u32(1) + u32(3) + u32(1)),
                              fullBox("stsc", 0, u32(2) + u32(1) + u32(3) + u32(1) + u32(9) + u32(3) + u32(1)));
         })},
        {"no sample sizes", withTable([](QByteArray t) { return t.replace("stsz", "xxxx"); })},
        {"no chunk offsets", withTable([](QByteArray t) { return t.replace("stco", "xxxx"); })},
        {"two size tables", withTable([](QByteArray t) { return t + fullBox("stsz", 0, u32(10) + u32(6)); })},
        {"no samples", patched(good, "stsz", 8, 0)},
        {"sound only", movie([](Movie& m) { m.handler = "soun"; })},
        {"two video tracks", movie([](Movie& m) { m.videoTracks = 2; })},
        {"fragments", movie([](Movie& m) { m.fragmented = true; })},
        {"an edit that starts after the first sample", movie([](Movie& m) { m.edits = u32(1) + edit(500, 100); })},
        {"an edit that ends before the last sample", movie([](Movie& m) { m.edits = u32(1) + edit(450, 0); })},
        {"an edit at double speed", movie([](Movie& m) { m.edits = u32(1) + edit(600, 0, 2); })},
        {"two edits", movie([](Movie& m) { m.edits = u32(2) + edit(300, 0) + edit(300, 300); })},
        {"an edit of nothing", movie([](Movie& m) { m.edits = u32(1) + edit(0, 0); })},
        {"ten thousand boxes side by side", manyBoxes},
    };
    // No count is std::nullopt, not zero, even for the movie that declares no samples.
    for (const auto& c : cases)
        EXPECT_EQ(framesOf(c.bytes), std::nullopt) << c.name;
}

}  // namespace
