#pragma once
// The libmpv media device.
#include "video/media_device.h"

#include <memory>

std::unique_ptr<MediaDevice> createMpvDevice();
