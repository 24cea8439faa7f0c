/*
 * The Patterns page: an Identify group that sends a fixed address pattern and an Effect group that
 * draws a moving wave into EffectLevels from a shape, period, spread and level. Edits to the
 * effect controls are written into the pattern settings by edEffectChange, which calls
 * UpdateEffect; UpdateEffect redraws EffectLevels at the current effect time and either pushes
 * them out or calls SelectSource for the effect. The wave's time comes from effectElapsed: the
 * running clock while started, or the time frozen at Stop. EffectTimer only decides when a new
 * step is drawn, not where the wave stands.
 */
#include "console/main_form.h"

#include "console/command_button.h"
#include "console/commands.h"
#include "console/step_timer.h"
#include "engine/data_module.h"
#include "model/effects.h"
#include "model/identify_patterns.h"
#include "windows/spin_edit.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <chrono>
#include <initializer_list>
#include <optional>

namespace {
// Step of the period spin box in milliseconds: each arrow press moves the period by 100 ms.
constexpr int kEffectPeriodStep = 100;

// Text-only button that takes its caption, enabled state and click from the action through
// setDefaultAction, stretched to share the row's width.
TCommandButton* addCommandButton(QBoxLayout* layout, const char* name, QAction* action)
{
    auto* button = new TCommandButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAccessibleName(action->text());
    layout->addWidget(button);
    return button;
}

// The caption is used both as the form row's label and as the spin box's accessible name.
TSpinEdit* addSpin(QFormLayout* form, const char* name, const QString& caption, int minimum, int maximum)
{
    auto* edit = new TSpinEdit(QString::fromLatin1(name), minimum, maximum);
    edit->setAccessibleName(caption);
    form->addRow(caption, edit);
    return edit;
}
} // namespace

void TfmMain::createPatterns(QWidget* page)
{
    // Identify goes straight to SelectSource; Start and Stop go through handlers that also run the
    // clock and timer.
    actIdentify = makeCommand(this, QStringLiteral("actIdentify"), QStringLiteral("Identify"),
                              QStringLiteral("Send every slot its own address"), 0);
    actEffectStart = makeCommand(this, QStringLiteral("actEffectStart"), QStringLiteral("Start"),
                                 QStringLiteral("Start the effect"), 0);
    actEffectStop = makeCommand(this, QStringLiteral("actEffectStop"), QStringLiteral("Stop"),
                                QStringLiteral("Stop the effect where it stands"), 0);
    connect(actIdentify, &QAction::triggered, this, [this] { SelectSource(TLevelSource::lsIdentify); });
    connect(actEffectStart, &QAction::triggered, this, &TfmMain::actEffectStartExecute);
    connect(actEffectStop, &QAction::triggered, this, &TfmMain::actEffectStopExecute);

    auto* row = new QHBoxLayout(page);
    gbIdentify = new QGroupBox(QStringLiteral("Identify"));
    gbIdentify->setObjectName(QStringLiteral("gbIdentify"));
    gbEffect = new QGroupBox(QStringLiteral("Effect"));
    gbEffect->setObjectName(QStringLiteral("gbEffect"));
    // Stretch factors 1 and 2 give the Effect box twice the spare width of the Identify box.
    row->addWidget(gbIdentify, 1);
    row->addWidget(gbEffect, 2);

    auto* identify = new QVBoxLayout(gbIdentify);
    auto* explained = new QLabel(QStringLiteral("Address: every slot carries its own address, so slot 1 is 1, "
                                                "slot 255 is 255, slot 256 is 0 and slot 257 is 1 again."));
    explained->setObjectName(QStringLiteral("lbIdentifyPattern"));
    explained->setWordWrap(true);
    identify->addWidget(explained);
    identify->addStretch(1);
    addCommandButton(identify, "btIdentify", actIdentify);

    auto* effect = new QVBoxLayout(gbEffect);
    auto* form = new QFormLayout;
    edEffectShape = new QComboBox;
    edEffectShape->setObjectName(QStringLiteral("edEffectShape"));
    edEffectShape->addItems(
        {QStringLiteral("Ramp up"), QStringLiteral("Ramp down"), QStringLiteral("Triangle"), QStringLiteral("Sine")});
    edEffectShape->setAccessibleName(QStringLiteral("Shape"));
    form->addRow(QStringLiteral("Shape"), edEffectShape);
    // The period limits are durations, converted to plain milliseconds for the spin box.
    auto* period = addSpin(form, "edEffectPeriod", QStringLiteral("Period ms"),
                           static_cast<int>(kMinEffectPeriod.count()), static_cast<int>(kMaxEffectPeriod.count()));
    period->setSingleStep(kEffectPeriodStep);
    edEffectPeriod = period;
    edEffectSpread = addSpin(form, "edEffectSpread", QStringLiteral("Spread %"), 0, kMaxEffectSpread);
    edEffectSpread->setToolTip(
        QStringLiteral("0: every channel together; 100: one period from the first channel of the range to the last"));
    edEffectLevel = addSpin(form, "edEffectLevel", QStringLiteral("Level"), 0, 255);
    effect->addLayout(form);
    effect->addStretch(1);
    auto* commands = new QHBoxLayout;
    addCommandButton(commands, "btEffectStart", actEffectStart);
    addCommandButton(commands, "btEffectStop", actEffectStop);
    effect->addLayout(commands);

    bindGroupClick(gbIdentify, TLevelSource::lsIdentify);
    bindGroupClick(explained, TLevelSource::lsIdentify);
    for (QWidget* control :
         std::initializer_list<QWidget*>{gbEffect, edEffectShape, edEffectPeriod, edEffectSpread, edEffectLevel})
        bindGroupClick(control, TLevelSource::lsEffect);

    // Keeps to its deadlines as the chaser's timer does, so a late step costs the wave no time.
    EffectTimer = new TStepTimer(this);
    EffectTimer->setObjectName(QStringLiteral("EffectTimer"));
    connect(EffectTimer, &TStepTimer::timeout, this, &TfmMain::EffectTimerTick);

    // activated fires only on the operator's pick, so setting the index from code, as
    // applyPatternSettings does, sends nothing here.
    connect(edEffectShape, &QComboBox::activated, this, &TfmMain::edEffectChange);
    for (QSpinBox* edit : {edEffectPeriod, edEffectSpread, edEffectLevel})
        connect(edit, &QSpinBox::valueChanged, this, &TfmMain::edEffectChange);

    // Drawn once here, as no control on this page changes the identify pattern.
    fillAddressPattern(IdentifyLevels);
    for (QGroupBox* group : {gbIdentify, gbEffect})
        setGroupHighlight(group, false);
}

void TfmMain::applyPatternSettings()
{
    // Shown without the change handlers: loading the settings selects no source.
    const TPatternSettings& patterns = dm.Settings().Patterns;
    // The blockers live to the end of the function, so fillEffect below runs with the controls
    // still quiet.
    const QSignalBlocker shapeQuiet(edEffectShape);
    const QSignalBlocker periodQuiet(edEffectPeriod);
    const QSignalBlocker spreadQuiet(edEffectSpread);
    const QSignalBlocker levelQuiet(edEffectLevel);
    edEffectShape->setCurrentIndex(static_cast<int>(patterns.EffectShape()));
    edEffectPeriod->setValue(patterns.EffectPeriod());
    edEffectSpread->setValue(patterns.EffectSpread());
    edEffectLevel->setValue(patterns.EffectLevel());
    // Drawn at time zero, so EffectLevels holds the wave's starting point before the effect is
    // ever chosen or started.
    fillEffect(EffectLevels, channelRange(dm.Settings()), patterns.Effect(), std::chrono::milliseconds{0});
}

void TfmMain::edEffectChange()
{
    TPatternSettings& patterns = dm.Settings().Patterns;
    // currentIndex is -1 when the box has no current item; max turns that into 0, the first shape.
    patterns.SetEffectShape(static_cast<TEffectShape>(std::max(0, edEffectShape->currentIndex())));
    patterns.SetEffectPeriod(edEffectPeriod->value());
    patterns.SetEffectSpread(edEffectSpread->value());
    patterns.SetEffectLevel(edEffectLevel->value());
    UpdateEffect();
}

std::chrono::milliseconds TfmMain::effectElapsed() const
{
    // Stopping after 1500 ms keeps 1500 ms here, so later redraws show that same moment; Start
    // restarts the clock, so the wave begins again from 0.
    return fEffectRunning ? std::chrono::milliseconds{fEffectClock.elapsed()} : fEffectStoppedAt;
}

void TfmMain::UpdateEffect()
{
    const TSettings& settings = dm.Settings();
    fillEffect(EffectLevels, channelRange(settings), settings.Patterns.Effect(), effectElapsed());
    // Already the source: the levels go straight into the live frame, the windows and the engine
    // frame.
    if (fActiveSource == TLevelSource::lsEffect) {
        copyToLiveFrame(EffectLevels);
        UpdateWindows();
        dm.UpdateFrame();
    } else {
        SelectSource(TLevelSource::lsEffect);
    }
}

void TfmMain::EffectTimerTick()
{
    // While the operator looks at another source or page the wave is not drawn; its clock runs on.
    if (fActiveSource != TLevelSource::lsEffect || PageControl->currentWidget() != tsPatterns)
        return;
    // The rate cap and the chaser's period may have changed since the last step; setting the same interval
    // again would restart the countdown.
    const int interval = effectInterval();
    if (EffectTimer->interval() != interval)
        EffectTimer->setInterval(interval);
    UpdateEffect();
}

int TfmMain::effectInterval() const
{
    const std::int32_t maxRate = dm.Settings().MaxFrameRate();
    // kNoFrameRateLimit becomes no cap at all; the chaser's delay box also feeds the step
    // interval.
    const auto rate = maxRate == kNoFrameRateLimit ? std::nullopt : std::optional<int>(maxRate);
    return static_cast<int>(effectStepInterval(rate, std::chrono::milliseconds{edChaseDelay->value()}).count());
}

void TfmMain::actEffectStartExecute()
{
    // The clock starts before the first UpdateEffect, so the first frame is drawn at about zero.
    fEffectClock.start();
    fEffectRunning = true;
    // Set before start so the first countdown already uses the current rate cap and chase delay.
    EffectTimer->setInterval(effectInterval());
    EffectTimer->start();
    UpdateEffect();
    // fEffectRunning is now true, so this disables Start and enables Stop.
    UpdateActionList();
}

void TfmMain::actEffectStopExecute()
{
    // Read before the flag is cleared; otherwise effectElapsed would return the previous stop
    // time.
    fEffectStoppedAt = effectElapsed();
    fEffectRunning = false;
    EffectTimer->stop();
    // The frame shows the wave where it stopped, not at the last step before.
    if (fActiveSource == TLevelSource::lsEffect)
        UpdateEffect();
    UpdateActionList();
}
