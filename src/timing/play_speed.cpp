/*
 * Steps through the speed table without wrapping round.
 */
#include "timing/play_speed.h"

#include <algorithm>

namespace play_speed {

// At index 4, one step up stays at 4.
int stepped(int index, int steps) { return std::clamp(index + steps, 0, kCount - 1); }

}  // namespace play_speed
