#include "console/spin_edit.h"

#include <QKeyEvent>
#include <QLineEdit>

TSpinEdit::TSpinEdit(const QString& name, int minimum, int maximum, QWidget* parent)
    : QSpinBox(parent)
{
    setObjectName(name);
    setRange(minimum, maximum);
    setAlignment(Qt::AlignRight);
    lineEdit()->setReadOnly(true);
}

void TSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const bool pageUp = event->key() == Qt::Key_PageUp;
    if (fPageStep > 0 && (pageUp || event->key() == Qt::Key_PageDown)) {
        const int steps = fPageStep / singleStep();
        stepBy(pageUp ? steps : -steps);
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}
