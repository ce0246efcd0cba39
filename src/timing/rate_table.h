#pragma once
// The step rates of the Speed menu: a code, the label shown, and the stepping interval.
#include <QString>

namespace rate_table {

struct Rate {
    const char* label;  // shown in the rate label, e.g. "30 FPS"
    int intervalMs;     // the stepping timer's interval
};

// The row for a rate code 1..7 ("2 FPS" .. "30 FPS"); any other code gives "10 FPS", 100 ms.
Rate forCode(int code);

}  // namespace rate_table
