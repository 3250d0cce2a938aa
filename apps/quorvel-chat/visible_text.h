// Text from outside (peers' messages, identifiers, file names) goes to a
// terminal: control characters would move the cursor, recolour the screen or
// worse, so they are shown as escapes instead.
#pragma once

#include <QString>

// The text with every control character escaped: "\t", "\n" and "\r" by
// name, the others as "\xHH" (ESC is "\x1b"). Everything else stays as it is.
QString visibleText(const QString &text);
