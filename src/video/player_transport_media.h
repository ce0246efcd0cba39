#pragma once
// The transport's video: the main window's media player, with the waits of its commands.
#include "timing/transport.h"
#include "video/media_player.h"

class PlayerTransportMedia : public TransportMedia {
public:
    // Work put off until the player is free is dropped if `context` is gone by then.
    PlayerTransportMedia(TMediaPlayer& player, QObject& context) : player_(player), context_(context) {}

    bool isOpen() const override { return player_.isOpen(); }
    bool atEnd() const override { return player_.atEnd(); }
    qint32 positionMs() override { return player_.Position(); }
    qint32 lengthMs() override { return player_.Length(); }
    void play() override { player_.Play(); }
    void stop() override { player_.Stop(); }
    void setStepFrames(qint32 frames) override { player_.Frames = frames; }
    void step() override { player_.Step(); }
    void seek(qint32 ms) override { player_.setPosition(ms); }
    bool busy() const override;
    void whenFree(std::function<void()> job) override;

private:
    TMediaPlayer& player_;
    QObject& context_;
};
