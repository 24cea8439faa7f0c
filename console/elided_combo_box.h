#pragma once

#include <QComboBox>

// A drop-down list whose width never follows its entries: the chosen entry is cut short with an ellipsis
// to fit the box, so a long entry cannot widen a tool bar or the window. The opened list is bounded by the
// screen.
class TElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    // `characters`: how many average characters the box shows before it elides.
    explicit TElidedComboBox(int characters, QWidget* parent = nullptr);

    // An entry's text as one line: a line break would draw a second line into a one-line box.
    static QString oneLine(QString text);

protected:
    void paintEvent(QPaintEvent* event) override;
};
