#include "PlainText.h"

#include <QTextDocument>

namespace horavel::PlainText {

QString forMenu(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString forToolTip(const QString& text)
{
    // QToolTip guesses the format; only a text it would take for markup needs to be spelled out as such.
    if (!Qt::mightBeRichText(text)) return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

} // namespace horavel::PlainText
