#include "console/elided_combo_box.h"

#include <QAbstractItemView>
#include <QStylePainter>

TElidedComboBox::TElidedComboBox(int characters, QWidget* parent)
    : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(characters);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    view()->setTextElideMode(Qt::ElideRight);
}

QString TElidedComboBox::oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

void TElidedComboBox::paintEvent(QPaintEvent*)
{
    // As QComboBox paints itself, with the shown text cut to the field it is drawn in.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
