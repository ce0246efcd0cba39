/*
 * Keeps for each key whether it is down and when it was released, and judges a press against that
 * record before updating it.
 */
#include "video/held_keys.h"

bool HeldKeys::press(int key, quint64 timestampMs, bool flaggedRepeat) {
    Key& k = keys_[key];
    // Server time is 32 bits wide and wraps: the gap is taken modulo 2^32.
    const bool pairedWithRelease =
        timestampMs != 0 && k.releasedAt != 0 && quint32(timestampMs - k.releasedAt) <= kPairMs;
    // A release at 4294967295 and a press at 4 are 5 ms apart, so that press is a repeat.
    const bool repeat = flaggedRepeat || k.down || pairedWithRelease;
    k.down = true;
    k.releasedAt = 0;
    return !repeat;
}

void HeldKeys::release(int key, quint64 timestampMs) {
    Key& k = keys_[key];
    k.down = false;
    k.releasedAt = timestampMs;
}

bool HeldKeys::isDown(int key) const {
    const auto found = keys_.constFind(key);
    return found != keys_.constEnd() && found->down;
}

void HeldKeys::clear() { keys_.clear(); }
