#include "help/help_text.h"

namespace help_text {

QString text() {
    return QStringLiteral("\n");
}

}  // namespace help_text
