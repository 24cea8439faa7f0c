#include "console/main_form.h"

#include "console/command_button.h"
#include "console/commands.h"
#include "console/step_timer.h"
#include "engine/data_module.h"
#include "model/chaser.h"
#include "windows/spin_edit.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>

namespace {
// The delay bar counts tens of milliseconds; the timer's period is always the bar's position times this.
constexpr int kChaseDelayUnitMs = 10;

// A labelled column of the group: caption over its edit, the vertical bar below.
void addChaseColumn(QHBoxLayout* row, const QString& caption, QSpinBox* edit, QSlider* slider)
{
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignHCenter);
    label->setBuddy(edit);
    edit->setAccessibleName(caption);
    column->addWidget(label);
    column->addWidget(edit);
    column->addWidget(slider, 1, Qt::AlignHCenter);
    row->addLayout(column);
}

QSlider* makeChaseBar(const QString& name, const QString& accessibleName, int minimum, int maximum, int value)
{
    auto* slider = new QSlider(Qt::Vertical);
    slider->setObjectName(name);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setAccessibleName(accessibleName);
    return slider;
}

QStringList groupingNames()
{
    QStringList names{QStringLiteral("RGB"), QStringLiteral("RGBW 3CH"), QStringLiteral("RGBW 4CH")};
    for (int n = 1; n <= chaseBlockSize(TChaseGrouping::cg16); ++n)
        names << QString::number(n);
    return names;
}
} // namespace

void TfmMain::createChaser(QGroupBox* group)
{
    actChaseStepFwd = makeCommand(this, QStringLiteral("actChaseStepFwd"), QStringLiteral("Fwd"), QString(), 0);
    actChaseRun = makeCommand(this, QStringLiteral("actChaseRun"), QStringLiteral("Run"), QString(), 0);
    actChaseReset = makeCommand(this, QStringLiteral("actChaseReset"), QStringLiteral("Reset"), QString(), 0);
    actChasePause = makeCommand(this, QStringLiteral("actChasePause"), QStringLiteral("Pause"), QString(), 0);
    actChaseStepBack = makeCommand(this, QStringLiteral("actChaseStepBack"), QStringLiteral("Back"), QString(), 0);
    connect(actChaseStepFwd, &QAction::triggered, this, &TfmMain::actChaseStepFwdExecute);
    connect(actChaseRun, &QAction::triggered, this, &TfmMain::actChaseRunExecute);
    connect(actChaseReset, &QAction::triggered, this, &TfmMain::actChaseResetExecute);
    connect(actChasePause, &QAction::triggered, this, &TfmMain::actChasePauseExecute);
    connect(actChaseStepBack, &QAction::triggered, this, &TfmMain::actChaseStepBackExecute);

    auto* intensity = new TSpinEdit(QStringLiteral("edChaseIntensity"), 0, 255);
    intensity->setButtonsOnly(true);
    edChaseIntensity = intensity;
    edChaseIntensity->setValue(127);
    slChaseIntensity =
        makeChaseBar(QStringLiteral("slChaseIntensity"), QStringLiteral("Chase intensity level"), 0, 255, 127);
    slChaseIntensity->setPageStep(16);
    auto* delay = new TSpinEdit(QStringLiteral("edChaseDelay"), 30, 2000);
    delay->setButtonsOnly(true);
    delay->setSingleStep(10);
    delay->setPageStep(100);
    delay->setValue(30);
    edChaseDelay = delay;
    slChaseDelay =
        makeChaseBar(QStringLiteral("slChaseDelay"), QStringLiteral("Chase delay in tens of ms"), 3, 200, 100);

    edChaseGrouping = new QComboBox;
    edChaseGrouping->setObjectName(QStringLiteral("edChaseGrouping"));
    edChaseGrouping->addItems(groupingNames());
    edChaseGrouping->setCurrentIndex(-1);
    edChaseGrouping->setAccessibleName(QStringLiteral("Grouping"));
    auto* groupingLabel = new QLabel(QStringLiteral("Grouping"));
    groupingLabel->setBuddy(edChaseGrouping);

    auto* row = new QHBoxLayout(group);
    addChaseColumn(row, QStringLiteral("Intensity"), edChaseIntensity, slChaseIntensity);
    addChaseColumn(row, QStringLiteral("Delay ms"), edChaseDelay, slChaseDelay);
    auto* commands = new QVBoxLayout;
    commands->addWidget(groupingLabel);
    commands->addWidget(edChaseGrouping);
    const std::initializer_list<std::pair<const char*, QAction*>> buttons{{"btChaseStart", actChaseRun},
                                                                          {"btChasePause", actChasePause},
                                                                          {"btChaseStop", actChaseReset},
                                                                          {"btChaseStepFwd", actChaseStepFwd},
                                                                          {"btChaseStepBack", actChaseStepBack}};
    for (const auto& [name, action] : buttons) {
        auto* button = new TCommandButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAccessibleName(action->text());
        commands->addWidget(button);
    }
    commands->addStretch(1);
    row->addLayout(commands);

    for (QWidget* control :
         std::initializer_list<QWidget*>{edChaseDelay, edChaseIntensity, slChaseIntensity, slChaseDelay})
        bindGroupClick(control, TLevelSource::lsChaser);

    // Its ticks keep to their deadlines, so a step that comes late on a busy machine costs the chase no time.
    ChaseTimer = new TStepTimer(this);
    ChaseTimer->setObjectName(QStringLiteral("ChaseTimer"));
    // Every tick is a forward step; the step itself ignores ticks while the chaser is not in view.
    connect(ChaseTimer, &TStepTimer::timeout, this, &TfmMain::actChaseStepFwdExecute);

    connect(edChaseIntensity, &QSpinBox::valueChanged, this, &TfmMain::edChaseIntensityChange);
    connect(slChaseIntensity, &QSlider::valueChanged, this, &TfmMain::slChaseIntensityChange);
    connect(edChaseDelay, &QSpinBox::valueChanged, this, &TfmMain::edChaseDelayChange);
    connect(slChaseDelay, &QSlider::valueChanged, this, &TfmMain::slChaseDelayChange);
    // Only the operator's choice counts as a change; a row chosen from code is not one.
    connect(edChaseGrouping, &QComboBox::activated, this, &TfmMain::edChaseGroupingChange);
}

void TfmMain::UpdateChaser()
{
    UpdateStatusBar(TStatusPanel::spChaserChannel);
    // Setting a running timer's interval restarts its countdown, which only a new period may do.
    const int period = slChaseDelay->value() * kChaseDelayUnitMs;
    if (ChaseTimer->interval() != period)
        ChaseTimer->setInterval(period);

    const TSettings& settings = dm.Settings();
    lightChaser(ChaserLevels, channelRange(settings), settings.ChaseGrouping(), ChaseChannel,
                static_cast<std::uint8_t>(slChaseIntensity->value()));
    if (fActiveSource == TLevelSource::lsChaser) {
        copyToLiveFrame(ChaserLevels);
        UpdateWindows();
        dm.UpdateFrame();
    } else {
        SelectSource(TLevelSource::lsChaser);
    }
    // Events that wait now (a click on Reset, a close) are not run from in here: that would re-enter the
    // event loop, which could close the window or start a second update in the middle of this one. The
    // event loop runs them as soon as this returns, on a chaser state that is already complete.
}

void TfmMain::actChaseStepFwdExecute()
{
    // While the operator looks at another source or page the chase halts in place; the timer keeps running.
    if (fActiveSource != TLevelSource::lsChaser || PageControl->currentWidget() != tsRGB)
        return;
    const TSettings& settings = dm.Settings();
    ChaseChannel = chaseStepForward(settings.ChaseGrouping(), ChaseChannel, channelRange(settings));
    UpdateChaser();
}

void TfmMain::actChaseStepBackExecute()
{
    const TSettings& settings = dm.Settings();
    ChaseChannel = chaseStepBack(settings.ChaseGrouping(), ChaseChannel, channelRange(settings));
    UpdateChaser();
}

void TfmMain::actChaseResetExecute()
{
    const TSettings& settings = dm.Settings();
    ChaseChannel = chaseResetPosition(settings.ChaseGrouping(), channelRange(settings));
    UpdateChaser();
    // A full period passes before the first step from the start.
    if (ChaseTimer->isActive())
        ChaseTimer->start();
}

void TfmMain::actChaseRunExecute()
{
    ChaseChannel = chaseRunPosition(ChaseChannel, channelRange(dm.Settings()));
    UpdateChaser();
    ChaseTimer->start();
    ChaserStatus = TChaserStatus::csRunning;
    UpdateActionList();
}

void TfmMain::actChasePauseExecute()
{
    ChaseTimer->stop();
    ChaserStatus = TChaserStatus::csPaused;
    UpdateActionList();
}

void TfmMain::edChaseIntensityChange()
{
    if (AdjustingChaseIntensity)
        return;
    AdjustingChaseIntensity = true;
    slChaseIntensity->setValue(edChaseIntensity->value()); // the bar's handler does the level work
    AdjustingChaseIntensity = false;
}

void TfmMain::slChaseIntensityChange()
{
    if (!AdjustingChaseIntensity) {
        AdjustingChaseIntensity = true;
        edChaseIntensity->setValue(slChaseIntensity->value());
        AdjustingChaseIntensity = false;
    }
    if (PageControl->currentWidget() == tsRGB)
        UpdateChaser();
    if (fActiveSource != TLevelSource::lsChaser)
        SelectSource(TLevelSource::lsChaser);
}

void TfmMain::edChaseDelayChange()
{
    // Only the bar follows: a running chase keeps its current period, and its next step sets the new one.
    if (AdjustingChaseRate)
        return;
    AdjustingChaseRate = true;
    slChaseDelay->setValue(edChaseDelay->value() / kChaseDelayUnitMs);
    AdjustingChaseRate = false;
}

void TfmMain::slChaseDelayChange()
{
    if (!AdjustingChaseRate) {
        AdjustingChaseRate = true;
        edChaseDelay->setValue(slChaseDelay->value() * kChaseDelayUnitMs);
        AdjustingChaseRate = false;
    }
    if (fActiveSource != TLevelSource::lsChaser)
        SelectSource(TLevelSource::lsChaser);
}

void TfmMain::edChaseGroupingChange()
{
    // The position stays: the new grouping lights from where the old one stood until the next step.
    dm.Settings().SetChaseGrouping(static_cast<TChaseGrouping>(std::max(0, edChaseGrouping->currentIndex())));
    UpdateChaser();
    if (fActiveSource != TLevelSource::lsChaser)
        SelectSource(TLevelSource::lsChaser);
}

void TfmMain::applyChaserSettings()
{
    // The edits' and the bar's own handlers run where a value changes; the grouping row chosen from code
    // raises no change.
    const TSettings& settings = dm.Settings();
    edChaseIntensity->setValue(settings.ChaseIntensity());
    edChaseDelay->setValue(settings.ChaseDelay());
    slChaseDelay->setValue(edChaseDelay->value() / kChaseDelayUnitMs);
    edChaseGrouping->setCurrentIndex(static_cast<int>(settings.ChaseGrouping()));
}

void TfmMain::storeChaserSettings()
{
    TSettings& settings = dm.Settings();
    settings.SetChaseIntensity(edChaseIntensity->value());
    settings.SetChaseDelay(edChaseDelay->value());
    settings.SetChaseGrouping(static_cast<TChaseGrouping>(std::max(0, edChaseGrouping->currentIndex())));
}
