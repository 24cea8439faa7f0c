/*
 * Takes console-style commands, such as channel ranges with a level, on the Faders page and
 * applies them to FaderLevels. applyKeypad reads the command against the current levels and the
 * previous selection and returns either a fault or new levels with a selection. On a fault the
 * command stays, with its faulty part marked, and nothing changes. On success the selection is
 * kept for the next command, the fader columns are moved without running their handlers, and the
 * live frame is written once, but only while the Faders page is shown.
 */
#include "console/main_form.h"

#include "console/commands.h"
#include "engine/data_module.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include <variant>

void TfmMain::createKeypad(QBoxLayout* layout)
{
    edChannelKeypad = new QLineEdit;
    edChannelKeypad->setObjectName(QStringLiteral("edChannelKeypad"));
    edChannelKeypad->setAccessibleName(QStringLiteral("Channel keypad"));
    edChannelKeypad->setPlaceholderText(QStringLiteral("1 thru 10 @ 50"));
    edChannelKeypad->setToolTip(QStringLiteral("Channels and a level, as a console takes them: 1 thru 10 @ 50, "
                                               "1 + 5 + 9 @ full, 20 thru 30 @ out, @ d128. Enter applies."));
    auto* label = new QLabel(QStringLiteral("Channel keypad"));
    label->setBuddy(edChannelKeypad);
    lbChannelKeypadMessage = new QLabel;
    lbChannelKeypadMessage->setObjectName(QStringLiteral("lbChannelKeypadMessage"));
    lbChannelKeypadMessage->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edChannelKeypad, 1);
    layout->addLayout(row);
    // The message line sits under the command line and wraps long fault texts.
    layout->addWidget(lbChannelKeypadMessage);
    connect(edChannelKeypad, &QLineEdit::returnPressed, this, &TfmMain::edChannelKeypadReturn);

    actChannelKeypad = makeCommand(this, QStringLiteral("actChannelKeypad"), QStringLiteral("Channel keypad"),
                                   QStringLiteral("Type channels and a level on the Faders page"), 0);
    connect(actChannelKeypad, &QAction::triggered, this, &TfmMain::actChannelKeypadExecute);
}

void TfmMain::actChannelKeypadExecute()
{
    PageControl->setCurrentWidget(tsFaders); // the page change makes the faders drive the frame
    edChannelKeypad->setFocus(Qt::ShortcutFocusReason);
    // Selecting all lets typing replace whatever is left. After a success the line is empty, so
    // only a faulty command remains here.
    edChannelKeypad->selectAll();
}

void TfmMain::edChannelKeypadReturn()
{
    const QString command = edChannelKeypad->text();
    // fKeypadSelection is what a command such as "@ level" or a leading "+" or "-" continues from,
    // so it is passed in and replaced only on success.
    const auto outcome = applyKeypad(command, FaderLevels, fKeypadSelection);
    if (const auto* fault = std::get_if<TKeypadFault>(&outcome)) {
        // The command stays to be mended, its faulty part marked; nothing has changed.
        const QString message = keypadFaultMessage(*fault, command.size());
        lbChannelKeypadMessage->setText(message);
        edChannelKeypad->setAccessibleDescription(message);
        // A fault with a length selects the faulty span; a zero length puts the caret at its
        // position instead.
        if (fault->Length > 0)
            edChannelKeypad->setSelection(static_cast<int>(fault->Position), static_cast<int>(fault->Length));
        else
            edChannelKeypad->setCursorPosition(static_cast<int>(fault->Position));
        return;
    }
    const auto& result = std::get<TKeypadResult>(outcome);
    fKeypadSelection = result.Selection;
    // simplified() collapses runs of spaces, so the echoed command reads cleanly.
    const QString message = QStringLiteral("Last command: %1").arg(command.simplified());
    lbChannelKeypadMessage->setText(message);
    edChannelKeypad->setAccessibleDescription(message);
    edChannelKeypad->clear();
    if (result.Levels == FaderLevels)
        return; // only selected, or set to what the channels had
    FaderLevels = result.Levels;
    // showFaderLevels only moves the controls; the frame is written below.
    showFaderLevels();
    // As a bar does, the command makes the whole frame the faders' again, in one write.
    if (PageControl->currentWidget() == tsFaders)
        copyToLiveFrame(FaderLevels);
    UpdateWindows();
    dm.UpdateFrame();
}

void TfmMain::showFaderLevels()
{
    // Moved without their change handlers: each would write its slot and ask for a frame of its own.
    const int start = dm.Settings().FadersStart();
    for (int k = 1; k <= kFaderCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const int level = FaderLevels.at(static_cast<std::size_t>(faderChannel(start, k)));
        // The blockers last for one pass of the loop, so each column's signals come back before
        // the next column is set.
        const QSignalBlocker editQuiet(edFader[i]);
        const QSignalBlocker barQuiet(slFader[i]);
        edFader[i]->setValue(level);
        slFader[i]->setValue(level);
    }
}
