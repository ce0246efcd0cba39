#include "timing/rate_table.h"

namespace rate_table {

Rate forCode(int code) {
    // The intervals are the program's own, not 1000 / FPS: 8 FPS steps every 120 ms.
    static constexpr Rate rows[] = {
        {"2 FPS", 500}, {"4 FPS", 250}, {"6 FPS", 150}, {"8 FPS", 120},
        {"10 FPS", 100}, {"15 FPS", 66}, {"30 FPS", 33},
    };
    if (code >= 1 && code <= 7)
        return rows[code - 1];
    return {"10 FPS", 100};
}

}  // namespace rate_table
