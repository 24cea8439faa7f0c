#include "windows/spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

TSpinEdit::TSpinEdit(const QString& name, int minimum, int maximum, QWidget* parent)
    : QSpinBox(parent)
{
    setObjectName(name);
    setRange(minimum, maximum);
    setKeyboardTracking(false);
    setAlignment(Qt::AlignRight);
}

void TSpinEdit::setButtonsOnly(bool buttonsOnly)
{
    lineEdit()->setReadOnly(buttonsOnly);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const bool pageUp = event->key() == Qt::Key_PageUp;
    if (fPageStep > 0 && (pageUp || event->key() == Qt::Key_PageDown)) {
        const int steps = std::max(fPageStep / std::max(singleStep(), 1), 1);
        stepBy(pageUp ? steps : -steps);
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}
