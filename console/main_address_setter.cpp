#include "console/main_form.h"

#include "engine/data_module.h"
#include "model/address_setter.h"
#include "windows/spin_edit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const QStringList kInstructions{
    QStringLiteral("This section is for setting the DMX start"),
    QStringLiteral("address on various DMX lighting controller"),
    QStringLiteral("boards."),
    QString(),
    QStringLiteral("Please refer to the instructions for the"),
    QStringLiteral("board you are using."),
};

// A level as the eight DIP switches of a board read it: switch 1 is worth 1, switch 8 is worth 128.
QString switchesFor(int slot, std::uint8_t level)
{
    QStringList on;
    for (int bit = 0; bit < 8; ++bit) {
        if (level & (1U << bit))
            on << QString::number(bit + 1);
    }
    return QStringLiteral("Slot %1 = %2 (%3)")
        .arg(slot)
        .arg(level)
        .arg(on.isEmpty() ? QStringLiteral("all switches off") : QStringLiteral("switches on: ") + on.join(u", "));
}
} // namespace

void TfmMain::createAddressSetter(QWidget* page)
{
    edAddressSetterBoardType = new QComboBox;
    edAddressSetterBoardType->setObjectName(QStringLiteral("edAddressSetterBoardType"));
    for (const TAddressSetterBoard& board : kAddressSetterBoards)
        edAddressSetterBoardType->addItem(
            QString::fromLatin1(board.Name.data(), static_cast<qsizetype>(board.Name.size())));
    edAddressSetterBoardType->setCurrentIndex(-1);
    edAddressSetterBoardType->setAccessibleName(QStringLiteral("Board Type"));
    auto* boardLabel = new QLabel(QStringLiteral("Board Type"));
    boardLabel->setBuddy(edAddressSetterBoardType);

    auto* start = new TSpinEdit(QStringLiteral("edAddressSetterStart"), 1, kDMXSlots);
    start->setButtonsOnly(true);
    edAddressSetterStart = start;
    edAddressSetterStart->setAccessibleName(QStringLiteral("Start Address"));
    auto* startLabel = new QLabel(QStringLiteral("Start Address"));
    startLabel->setBuddy(edAddressSetterStart);

    Memo1 = new QPlainTextEdit(kInstructions.join(u'\n'));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // Readable line by line from the keyboard too, for a screen reader.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setAccessibleName(QStringLiteral("Instructions"));
    // Sized to show its six lines whole with the desktop's font, so it never needs a scroll bar.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const QFontMetrics metrics(Memo1->font());
    int widest = 0;
    for (const QString& line : kInstructions)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int border = 2 * (Memo1->frameWidth() + static_cast<int>(Memo1->document()->documentMargin()));
    Memo1->setMinimumWidth(widest + border + metrics.averageCharWidth());
    Memo1->setFixedHeight(metrics.lineSpacing() * static_cast<int>(kInstructions.size()) + border + metrics.descent());
    Memo1->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);

    auto* fields = new QGridLayout;
    fields->addWidget(boardLabel, 0, 0);
    fields->addWidget(edAddressSetterBoardType, 0, 1);
    fields->addWidget(startLabel, 1, 0);
    fields->addWidget(edAddressSetterStart, 1, 1);
    fields->setRowStretch(2, 1);
    auto* row = new QHBoxLayout(page);
    row->addLayout(fields);
    row->addSpacing(16);
    // What is sent, so the operator can check the board's switches against it.
    lbAddressSetterLevels = new QLabel;
    lbAddressSetterLevels->setObjectName(QStringLiteral("lbAddressSetterLevels"));
    lbAddressSetterLevels->setTextFormat(Qt::PlainText);
    lbAddressSetterLevels->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lbAddressSetterLevels->setAccessibleDescription(QStringLiteral("Levels sent"));
    auto* memo = new QVBoxLayout;
    memo->addWidget(Memo1);
    memo->addWidget(lbAddressSetterLevels);
    memo->addStretch(1);
    row->addLayout(memo);
    row->addStretch(1);

    // Only the operator's choice counts as a change; a row chosen from code is not one.
    connect(edAddressSetterBoardType, &QComboBox::activated, this, &TfmMain::edAddressSetterBoardTypeChange);
    connect(edAddressSetterStart, &QSpinBox::valueChanged, this, &TfmMain::edAddressSetterStartChange);
}

void TfmMain::UpdateAddressSetter()
{
    const int row = edAddressSetterBoardType->currentIndex();
    if (row >= 0) {
        const TAddressSlots slots = addressSetterSlots(row, edAddressSetterStart->value());
        AddressSetterLevels[1] = slots.Slot1;
        AddressSetterLevels[2] = slots.Slot2;
    }
    lbAddressSetterLevels->setText(switchesFor(1, AddressSetterLevels[1]) + u'\n' +
                                   switchesFor(2, AddressSetterLevels[2]));
    copyToLiveFrame(AddressSetterLevels);
    dm.UpdateFrame();
    UpdateWindows();
    UpdateActionList();
}

void TfmMain::edAddressSetterBoardTypeChange()
{
    const int row = edAddressSetterBoardType->currentIndex();
    // Lowering the maximum below the value lowers the value, whose change handler updates the levels once.
    if (row >= 0)
        edAddressSetterStart->setMaximum(boardHighestAddress(row));
    UpdateAddressSetter();
}

void TfmMain::edAddressSetterStartChange()
{
    UpdateAddressSetter();
}

void TfmMain::showAddressSetterPage()
{
    if (edAddressSetterBoardType->currentIndex() < 0) {
        edAddressSetterBoardType->setCurrentIndex(0);
        // The shown board's highest address applies from the first visit on: an address past it would set
        // the board to channels it does not have.
        edAddressSetterStart->setMaximum(boardHighestAddress(0));
    }
    UpdateAddressSetter();
}
