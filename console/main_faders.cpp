/*
 * Builds the Faders page and keeps its controls, FaderLevels and the live frame in step. Each of
 * the kFaderCount columns shows one channel, worked out by faderChannel from the start channel in
 * the settings. A column's spin edit and bar mirror each other. The flags AdjustingFaderEdit and
 * AdjustingFaderSlider stop the echo of one setting the other from running a second handler. An
 * edit change writes only its own slot of the live frame, while a bar change copies all of
 * FaderLevels into it; both then refresh the windows and request a frame. Changing the start
 * relabels the columns and reloads their values from FaderLevels.
 */
#include "console/main_form.h"

#include "engine/data_module.h"
#include "windows/spin_edit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

void TfmMain::createFaders(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    auto* desk = new QGridLayout;
    desk->setHorizontalSpacing(4);
    for (int k = 1; k <= kFaderCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const QString number = QString::number(k);
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("lbFader") + number);
        label->setAlignment(Qt::AlignHCenter);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        auto* edit = new TSpinEdit(QStringLiteral("edFader") + number, 0, 255);
        edit->setButtonsOnly(true);
        label->setBuddy(edit);
        auto* slider = new QSlider(Qt::Vertical);
        slider->setObjectName(QStringLiteral("slFader") + number);
        slider->setRange(0, 255);
        slider->setPageStep(16);
        auto* toggle = new QPushButton(QStringLiteral("TGL"));
        toggle->setObjectName(QStringLiteral("btToggle") + number);
        toggle->setToolTip(QStringLiteral("Toggle between off and full"));
        // As wide as its column: twelve buttons of the usual width would not fit beside each other.
        toggle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The Ignored policy lets the button shrink to its column, so this floor of the caption's
        // width plus 8 pixels keeps "TGL" from being clipped.
        toggle->setMinimumWidth(toggle->fontMetrics().horizontalAdvance(toggle->text()) + 8);
        desk->addWidget(label, 0, k - 1);
        desk->addWidget(edit, 1, k - 1);
        desk->addWidget(slider, 2, k - 1, Qt::AlignHCenter);
        desk->addWidget(toggle, 3, k - 1);
        lbFader[i] = label;
        edFader[i] = edit;
        slFader[i] = slider;
        btToggle[i] = toggle;
    }
    // Only the bar row takes the spare height, so the labels, edits and buttons keep their natural
    // size.
    desk->setRowStretch(2, 1);
    layout->addLayout(desk, 1);

    auto* start = new TSpinEdit(QStringLiteral("edFaderStart"), 1, kMaxFadersStart);
    start->setButtonsOnly(true);
    // One page step moves the start by a whole bank of faders.
    start->setPageStep(kFaderCount);
    start->setAccessibleName(QStringLiteral("Start"));
    edFaderStart = start;
    auto* startLabel = new QLabel(QStringLiteral("Start"));
    startLabel->setBuddy(edFaderStart);
    btAllFadersOn = new QPushButton(QStringLiteral("All Faders On"));
    btAllFadersOn->setObjectName(QStringLiteral("btAllFadersOn"));
    btAllFadersOn->setAccessibleName(btAllFadersOn->text());
    btAllFadersOff = new QPushButton(QStringLiteral("All Faders Off"));
    btAllFadersOff->setObjectName(QStringLiteral("btAllFadersOff"));
    btAllFadersOff->setAccessibleName(btAllFadersOff->text());
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(startLabel);
    bottom->addWidget(edFaderStart);
    bottom->addStretch(1);
    bottom->addWidget(btAllFadersOn);
    bottom->addWidget(btAllFadersOff);
    layout->addLayout(bottom);
    createKeypad(layout);
    // The labels and accessible names are set before any signal is connected, and the values stay
    // at zero, so building the page runs no handler and writes nothing to the frame.
    UpdateFaderLabels();

    for (int i = 0; i < kFaderCount; ++i) {
        const auto at = static_cast<std::size_t>(i);
        connect(edFader[at], &QSpinBox::valueChanged, this, &TfmMain::edfaderChange);
        connect(slFader[at], &QSlider::valueChanged, this, &TfmMain::slFaderChange);
        connect(btToggle[at], &QPushButton::clicked, this, &TfmMain::btToggleClick);
    }
    connect(edFaderStart, &QSpinBox::valueChanged, this, &TfmMain::edFaderStartChange);
    connect(btAllFadersOn, &QPushButton::clicked, this, &TfmMain::btAllFadersOnClick);
    connect(btAllFadersOff, &QPushButton::clicked, this, &TfmMain::btAllFadersOffClick);
}

// Returns the 1-based number of the column whose edit, bar or toggle is `control`, found by a
// linear search. It returns 0 when the control belongs to no column, for example a null sender
// from a direct call, which every handler below treats as nothing to do.
int TfmMain::faderOf(const QObject* control) const
{
    for (std::size_t i = 0; i < edFader.size(); ++i) {
        if (control == edFader[i] || control == slFader[i] || control == btToggle[i])
            return static_cast<int>(i) + 1;
    }
    return 0;
}

void TfmMain::edfaderChange()
{
    const int k = faderOf(sender());
    // AdjustingFaderSlider is set when this change is the echo of slFaderChange moving the edit;
    // that handler writes the frame itself.
    if (k == 0 || AdjustingFaderSlider)
        return;
    // Set before the bar moves, so the slFaderChange that this setValue triggers returns at once
    // instead of copying the whole frame.
    AdjustingFaderEdit = true;
    const auto i = static_cast<std::size_t>(k - 1);
    const int level = edFader[i]->value();
    slFader[i]->setValue(level);
    // Only this one slot of the live frame changes, whichever source drives the rest.
    const int channel = faderChannel(dm.Settings().FadersStart(), k);
    // at() throws if faderChannel yields an index past the end of the array.
    FaderLevels.at(static_cast<std::size_t>(channel)) = static_cast<std::uint8_t>(level);
    dm.LiveFrame().SetBlockOfSlots(static_cast<std::uint8_t>(level), channel, channel);
    UpdateWindows();
    dm.UpdateFrame();
    AdjustingFaderEdit = false;
}

void TfmMain::slFaderChange()
{
    const int k = faderOf(sender());
    // AdjustingFaderEdit marks the echo of edfaderChange moving this bar.
    if (k == 0 || AdjustingFaderEdit)
        return;
    // Set before the edit moves, so the edfaderChange this triggers returns early and does not
    // write a second, single-slot update.
    AdjustingFaderSlider = true;
    const auto i = static_cast<std::size_t>(k - 1);
    const int level = slFader[i]->value();
    edFader[i]->setValue(level);
    const int channel = faderChannel(dm.Settings().FadersStart(), k);
    FaderLevels.at(static_cast<std::size_t>(channel)) = static_cast<std::uint8_t>(level);
    // A bar makes the whole frame the faders' again.
    copyToLiveFrame(FaderLevels);
    UpdateWindows();
    dm.UpdateFrame();
    AdjustingFaderSlider = false;
}

void TfmMain::btToggleClick()
{
    const int k = faderOf(sender());
    if (k == 0)
        return;
    QSpinBox* edit = edFader[static_cast<std::size_t>(k - 1)];
    edit->setValue(toggledLevel(edit->value())); // moves the bar and writes the slot
    // QSpinBox emits valueChanged only on a real change, so when toggledLevel gives back the
    // current value, nothing above ran and these two calls are the only refresh.
    UpdateWindows();
    dm.UpdateFrame();
}

void TfmMain::btAllFadersOnClick()
{
    setAllFaders(255);
}

void TfmMain::btAllFadersOffClick()
{
    setAllFaders(0);
}

void TfmMain::setAllFaders(std::uint8_t level)
{
    // A copy of the frame from before the change, so the comparison below can tell whether any
    // slot moved.
    const TDMXArray before = dm.LiveFrame().Levels();
    // The range starts at 1: slot 0 is left alone here and also in the comparison below.
    fillRange(FaderLevels, {1, kDMXSlots}, level);
    dm.LiveFrame().SetAllSlots(level);
    bool moved = false;
    for (QSlider* slider : slFader) {
        // Each bar is still set, but once one has moved the flag stays true without a further
        // comparison; any bar that moves runs slFaderChange, which copies FaderLevels and requests
        // a frame.
        moved = moved || slider->value() != level;
        slider->setValue(level); // a bar that moves requests the frame
    }
    // With the twelve bars already there, channels outside them may still have changed: the lights must
    // follow what the frame now says without waiting for another change.
    const TDMXArray after = dm.LiveFrame().Levels();
    // Example: under All Faders On with all twelve bars already at 255 and some other channel at
    // 0, no bar moves but the frames differ from slot 1 on, so exactly one refresh happens here.
    if (!moved && !std::equal(before.begin() + 1, before.end(), after.begin() + 1)) {
        UpdateWindows();
        dm.UpdateFrame();
    }
}

void TfmMain::edFaderStartChange()
{
    // The settings are written first, because UpdateFaderLabels and UpdateFaderValues read the
    // start back from them.
    dm.Settings().SetFadersStart(edFaderStart->value());
    UpdateFaderLabels();
    // Each edit whose shown value changes runs edfaderChange. That handler writes its channel's
    // stored level, unchanged in FaderLevels, into the live slot and requests a frame.
    UpdateFaderValues();
}

void TfmMain::UpdateFaderLabels()
{
    const int start = dm.Settings().FadersStart();
    for (int k = 1; k <= kFaderCount; ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        const QString channel = QString::number(faderChannel(start, k));
        const QString fader = QStringLiteral("Fader %1, channel %2").arg(k).arg(channel);
        // The visible label holds only the channel number; the accessible names carry both the
        // fader and the channel.
        lbFader[i]->setText(channel);
        edFader[i]->setAccessibleName(fader);
        slFader[i]->setAccessibleName(fader + QStringLiteral(" level"));
        btToggle[i]->setAccessibleName(QStringLiteral("TGL fader %1, channel %2").arg(k).arg(channel));
    }
}

void TfmMain::UpdateFaderValues()
{
    const int start = dm.Settings().FadersStart();
    for (int k = 1; k <= kFaderCount; ++k)
        edFader[static_cast<std::size_t>(k - 1)]->setValue(
            FaderLevels.at(static_cast<std::size_t>(faderChannel(start, k))));
}

void TfmMain::applyFaderSettings()
{
    edFaderStart->setValue(dm.Settings().FadersStart()); // its change handler runs where the value changes
}

void TfmMain::storeFaderSettings()
{
    // Reads the edit rather than relying on the change handler, so the settings hold what is shown
    // even if no change was signalled.
    dm.Settings().SetFadersStart(edFaderStart->value());
}
