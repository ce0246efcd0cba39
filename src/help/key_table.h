#pragma once
// The video window's keys, as the help window and the README list them: one table, so that the
// two say the same (the help text is made from it, and a test holds the README's table to it).
// An action fits the help's line beside the widest keys.

namespace key_table {

struct Row {
    const char* keys;
    const char* action;
};

inline constexpr Row kVideoWindowKeys[] = {
    {"Space", "Play, or Stop"},
    {"Right, Left", "one frame forward or back at once"},
    {"Shift+Right, Shift+Left", "Forward, Backward at the Speed rate"},
    {"Up, Down", "one second forward or back"},
    {"Page Down, Page Up", "five seconds forward or back"},
    {"[, ]", "play slower or faster"},
    {"Backspace", "play at the video's own speed"},
    {"Home", "Zero"},
    {"+ (or =), -", "the next larger or smaller Zoom step"},
    {"1 to 9, 0", "log event lines 1 to 10"},
    {"a to z", "log event lines 11 to 36"},
};

}  // namespace key_table
