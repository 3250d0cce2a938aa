#include "visible_text.h"

QString visibleText(const QString &text)
{
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) {
            visible.append(c);
            continue;
        }
        switch (c.unicode()) {
        case '\t':
            visible.append(QLatin1String("\\t"));
            break;
        case '\n':
            visible.append(QLatin1String("\\n"));
            break;
        case '\r':
            visible.append(QLatin1String("\\r"));
            break;
        default:
            // Control characters are C0, DEL and C1: all fit two digits.
            visible.append(QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')));
        }
    }
    return visible;
}
