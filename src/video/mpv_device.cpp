#include "video/mpv_device.h"

#include "app/app_error.h"

namespace {

// Placeholder until the libmpv device lands: it opens nothing.
class NoMediaDevice : public MediaDevice {
public:
    void open(const QString&) override { throw AppError(QStringLiteral("Unknown error code")); }
    void close() override {}
    bool isOpen() const override { return false; }
    bool hasVideo() const override { return false; }
    QSize nativeSize() const override { return {}; }
    qint64 lengthMs() const override { return 0; }
    qint64 lengthFrames() const override { return 0; }
    qint64 positionMs() override { return 0; }
    bool atEnd() override { return false; }
    void seekMs(qint64) override {}
    void play() override {}
    void pause() override {}
    void stepFrames(int) override {}
    void setSink(VideoSink*) override {}
};

}  // namespace

std::unique_ptr<MediaDevice> createMpvDevice() { return std::make_unique<NoMediaDevice>(); }
