#pragma once
#include <QString>

namespace help_text {
// The help window's text, lines separated by '\n'.
QString text();
}
