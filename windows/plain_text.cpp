/*
 * Plain text is converted only when Qt would read it as markup.
 */
#include "windows/plain_text.h"

#include <QTextDocument>

QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}
