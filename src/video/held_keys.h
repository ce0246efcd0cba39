#pragma once
// Tells the first press of a key from the presses its auto-repeat makes while it is held.
//
// Window systems repeat a held key in different ways: X's server repeat sends a release and a
// press together (the same timestamp, or one millisecond apart), X with detectable auto-repeat
// sends presses only, and some toolkits flag the repeats themselves. A press is a repeat when
// the toolkit says so, when the key was never released since its last press, or when it follows
// the key's release within kPairMs. No finger releases and presses a key again that quickly;
// the server's release and press of a repeat come within a millisecond of each other.
#include <QHash>
#include <QtGlobal>

class HeldKeys {
public:
    // Timestamps are the window system's, in milliseconds; 0 stands for an event without one
    // (made by a program), which is never taken for half of a repeat's release and press.
    // `key` names the physical key, so that a modifier pressed meanwhile changes nothing.
    //
    // True when the press starts a new press of the key, false for a repeat.
    bool press(int key, quint64 timestampMs, bool flaggedRepeat);
    void release(int key, quint64 timestampMs);
    // The key is down as far as the events seen so far tell: pressed (or repeated), and not
    // released since. A repeat's release counts as a release until its press follows.
    bool isDown(int key) const;
    // The keyboard went elsewhere: releases of keys held now may never come.
    void clear();

    static constexpr quint32 kPairMs = 20;

private:
    struct Key {
        bool down = false;
        quint64 releasedAt = 0;  // 0: no release with a timestamp since the last press
    };
    QHash<int, Key> keys_;
};
