// Telling a held key's repeats from new presses, on the streams of key events window systems send.
#include "video/held_keys.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int kKey = 42;

struct KeyEvent {
    bool press;
    quint64 ms;  // the window system's time; 0: none
    bool flagged = false;
};

struct Case {
    const char* name;
    std::vector<KeyEvent> events;
    std::vector<bool> newPresses;  // for each press in order: did it start a new press?
};

TEST(HeldKeys, TellsRepeatsFromNewPresses) {
    const quint64 wrap = 0xFFFFFFFFull;  // server time is 32 bits wide
    const Case cases[] = {
        {"server repeat: release and press with one timestamp",
         {{true, 1000}, {false, 1500}, {true, 1500}, {false, 1530}, {true, 1530}, {false, 1700}},
         {true, false, false}},
        {"server repeat: the clock ticks between release and press",
         {{true, 1000}, {false, 1500}, {true, 1501}, {false, 1700}},
         {true, false}},
        {"the widest gap still taken for a repeat, and the narrowest for a finger",
         {{true, 1000}, {false, 1500}, {true, 1500 + HeldKeys::kPairMs}, {false, 1600},
          {true, 1601 + HeldKeys::kPairMs}},
         {true, false, true}},
        {"detectable auto-repeat: presses only, then the release",
         {{true, 1000}, {true, 1500}, {true, 1530}, {false, 1560}, {true, 1700}},
         {true, false, false, true}},
        {"flagged by the toolkit",
         {{true, 1000}, {false, 1500, true}, {true, 1500, true}, {false, 1600}},
         {true, false}},
        {"quick presses of a finger",
         {{true, 1000}, {false, 1040}, {true, 1100}, {false, 1140}, {true, 1200}},
         {true, true, true}},
        {"events without a time are never paired",
         {{true, 0}, {false, 0}, {true, 0}, {false, 0}},
         {true, true}},
        {"a repeat across the wrap of the server's clock",
         {{true, wrap - 600}, {false, wrap - 5}, {true, 4}, {false, 100}},
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldKeys keys;
        std::vector<bool> newPresses;
        for (const KeyEvent& e : c.events) {
            if (e.press)
                newPresses.push_back(keys.press(kKey, e.ms, e.flagged));
            else
                keys.release(kKey, e.ms);
        }
        EXPECT_EQ(newPresses, c.newPresses);
    }
}

TEST(HeldKeys, KnowsWhetherAKeyIsDownAndForgetsOnClear) {
    HeldKeys keys;
    EXPECT_FALSE(keys.isDown(kKey));
    keys.press(kKey, 1000, false);
    EXPECT_TRUE(keys.isDown(kKey));
    EXPECT_FALSE(keys.isDown(kKey + 1));
    keys.release(kKey, 1500);  // a repeat's release: up until its press follows
    EXPECT_FALSE(keys.isDown(kKey));
    keys.press(kKey, 1500, false);
    EXPECT_TRUE(keys.isDown(kKey));
    // The keyboard went elsewhere while the key was held: the next press is a new one.
    keys.clear();
    EXPECT_FALSE(keys.isDown(kKey));
    EXPECT_TRUE(keys.press(kKey, 3000, false));
}

}  // namespace
