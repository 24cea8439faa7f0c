/*
 * Builds the RGB page's level sources (red, green and blue columns, one intensity column and the
 * chaser group) and carries input from them to the live frame. A mouse press on a bound widget is
 * looked up in fClickSources by the event filter, and that source is selected unless it is already
 * active. Selecting restyles the group borders, copies that source's level array into the data
 * module's live frame and refreshes the frame, the windows and the action list. Each spin edit and
 * its bar mirror each other under a per-colour Adjusting flag, and only the bar's handler rewrites
 * the levels. A change on a group that is not active selects it.
 */
#include "console/main_form.h"

#include "engine/data_module.h"
#include "windows/data_view.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <initializer_list>

namespace {
// Used by setGroupHighlight: the active source's group gets the thicker double border, and every
// other group gets the plain one.
const QString kPlainBorder = QStringLiteral("1px solid #C0C0C0");
const QString kActiveBorder = QStringLiteral("3px double #FFA500");

// One column of a group: caption, spin edit (buttons only), vertical bar and "TGL" button.
void addLevelColumn(QHBoxLayout* row, const QString& caption, QSpinBox*& edit, QSlider*& slider, QPushButton*& toggle)
{
    auto* column = new QVBoxLayout;
    auto* label = new QLabel(caption);
    label->setAlignment(Qt::AlignHCenter);
    // The spin edit, bar and button are handed back through the reference parameters, so the
    // caller's members point at the widgets created here.
    edit = new QSpinBox;
    edit->setObjectName(QStringLiteral("ed") + caption);
    // The edit and the bar share the range 0–255, so either can take the other's value unclamped,
    // and the value fits the std::uint8_t the level code casts it to.
    edit->setRange(0, 255);
    edit->setAlignment(Qt::AlignRight);
    edit->setAccessibleName(caption);
    // Levels change by the buttons, arrow keys or wheel only: a half-typed number would go out as a level.
    edit->findChild<QLineEdit*>()->setReadOnly(true);
    label->setBuddy(edit);
    slider = new QSlider(Qt::Vertical);
    // Object names come from the caption, e.g. "Red" gives edRed, slRed and btToggleRed.
    slider->setObjectName(QStringLiteral("sl") + caption);
    slider->setRange(0, 255);
    // Page Up/Down or a click on the track moves the level by 16, e.g. 0 to 16 to 32.
    slider->setPageStep(16);
    slider->setAccessibleName(caption + QStringLiteral(" level"));
    toggle = new QPushButton(QStringLiteral("TGL"));
    toggle->setObjectName(QStringLiteral("btToggle") + caption);
    // Named as it reads, so that voice control users can say what they see.
    toggle->setAccessibleName(QStringLiteral("TGL ") + caption);
    toggle->setToolTip(QStringLiteral("Toggle %1 between off and full").arg(caption));
    column->addWidget(label);
    column->addWidget(edit);
    // Stretch 1 gives the bar the column's spare height.
    column->addWidget(slider, 1, Qt::AlignHCenter);
    column->addWidget(toggle);
    row->addLayout(column);
}

QGroupBox* addGroup(QHBoxLayout* page, const QString& name, const QString& title, int stretch)
{
    auto* group = new QGroupBox(title);
    group->setObjectName(name);
    page->addWidget(group, stretch);
    return group;
}
} // namespace

void TfmMain::createLevelSources(QWidget* page)
{
    auto* row = new QHBoxLayout(page);
    // Stretches 3, 1 and 3 make the RGB and Chaser groups each three times as wide as All.
    gbRGB = addGroup(row, QStringLiteral("gbRGB"), QStringLiteral("RGB"), 3);
    gbAll = addGroup(row, QStringLiteral("gbAll"), QStringLiteral("All"), 1);
    gbChaser = addGroup(row, QStringLiteral("gbChaser"), QStringLiteral("Chaser"), 3);

    auto* rgb = new QHBoxLayout(gbRGB);
    addLevelColumn(rgb, QStringLiteral("Red"), edRed, slRed, btToggleRed);
    addLevelColumn(rgb, QStringLiteral("Green"), edGreen, slGreen, btToggleGreen);
    addLevelColumn(rgb, QStringLiteral("Blue"), edBlue, slBlue, btToggleBlue);
    auto* all = new QHBoxLayout(gbAll);
    addLevelColumn(all, QStringLiteral("Intensity"), edIntensity, slIntensity, btToggleIntensity);
    createChaser(gbChaser);

    // The TGL buttons are not bound. Their level change reaches rgbBarChange or slIntensityChange,
    // which selects the group there.
    for (QWidget* control : std::initializer_list<QWidget*>{gbRGB, edRed, edGreen, edBlue, slRed, slGreen, slBlue})
        bindGroupClick(control, TLevelSource::lsRGB);
    for (QWidget* control : std::initializer_list<QWidget*>{gbAll, edIntensity, slIntensity})
        bindGroupClick(control, TLevelSource::lsAll);
    // bindGroupClick stops at a group box, so for the chaser only a press on the box itself
    // selects it, not one on its controls.
    bindGroupClick(gbChaser, TLevelSource::lsChaser);

    // An edit's change goes to editChange, which moves the bar; the bar's handler then rewrites
    // the levels.
    connect(edRed, &QSpinBox::valueChanged, this, &TfmMain::edRedChange);
    connect(edGreen, &QSpinBox::valueChanged, this, &TfmMain::edGreenChange);
    connect(edBlue, &QSpinBox::valueChanged, this, &TfmMain::edBlueChange);
    connect(edIntensity, &QSpinBox::valueChanged, this, &TfmMain::edIntensityChange);
    connect(slRed, &QSlider::valueChanged, this, &TfmMain::slRedChange);
    connect(slGreen, &QSlider::valueChanged, this, &TfmMain::slGreenChange);
    connect(slBlue, &QSlider::valueChanged, this, &TfmMain::slBlueChange);
    connect(slIntensity, &QSlider::valueChanged, this, &TfmMain::slIntensityChange);
    connect(btToggleRed, &QPushButton::clicked, this, &TfmMain::btToggleRedClick);
    connect(btToggleGreen, &QPushButton::clicked, this, &TfmMain::btToggleGreenClick);
    connect(btToggleBlue, &QPushButton::clicked, this, &TfmMain::btToggleBlueClick);
    connect(btToggleIntensity, &QPushButton::clicked, this, &TfmMain::btToggleIntensityClick);

    // The highlight property is not set yet, so each group is styled once here with the plain
    // border.
    for (QGroupBox* group : {gbRGB, gbAll, gbChaser})
        setGroupHighlight(group, false);
}

void TfmMain::bindGroupClick(QWidget* control, TLevelSource source)
{
    // A press lands on the innermost widget (a spin edit's text field, say), so watch those too.
    fClickSources.insert(control, source);
    control->installEventFilter(this);
    if (control->inherits("QGroupBox"))
        return;
    // findChildren searches recursively, so inner widgets such as the spin edit's line edit are
    // mapped too.
    for (QWidget* child : control->findChildren<QWidget*>()) {
        fClickSources.insert(child, source);
        child->installEventFilter(this);
    }
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Objects that were never bound get lsNone and fall through to default. Every press is
        // still passed on to the base filter, so the control handles it normally.
        switch (fClickSources.value(watched, TLevelSource::lsNone)) {
        case TLevelSource::lsRGB:
            edRGBClick();
            break;
        case TLevelSource::lsAll:
            edAllClick();
            break;
        case TLevelSource::lsChaser:
            edChaserClick();
            break;
        case TLevelSource::lsIdentify:
        case TLevelSource::lsEffect: {
            // Identify and Effect sources are bound outside this file and are selected directly,
            // with the same already-active check as the click handlers.
            const TLevelSource clicked = fClickSources.value(watched);
            if (fActiveSource != clicked)
                SelectSource(clicked);
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfmMain::setGroupHighlight(QGroupBox* group, bool active)
{
    // The property holds the last state that was styled; it is invalid until the first call, so
    // that call always styles.
    const QVariant shown = group->property("activeSource");
    if (shown.isValid() && shown.toBool() == active)
        return; // restyling re-lays out the group; do it only when the border changes
    // The title straddles the top border line, as a plain group's does.
    group->setStyleSheet(QStringLiteral("QGroupBox { border: %1; border-radius: 3px; margin-top: 0.6em; "
                                        "padding-top: 0.6em; }"
                                        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; "
                                        "left: 8px; padding: 0 3px; }")
                             .arg(active ? kActiveBorder : kPlainBorder));
    // Stored only after the style sheet is set, so the next call with the same state returns
    // early.
    group->setProperty("activeSource", active);
}

void TfmMain::copyToLiveFrame(const TDMXArray& levels)
{
    // Only copies the levels; callers follow it with dm.UpdateFrame so the new frame takes effect.
    dm.LiveFrame().SetLevels(levels);
}

void TfmMain::SelectSource(TLevelSource source)
{
    // Set first, so handlers that compare against fActiveSource see the new source.
    fActiveSource = source;
    // Every highlight is cleared first, so at most one group or the snapshot bar stays lit.
    // Faders, Address Setter and lsNone leave none lit.
    for (QGroupBox* group : {gbRGB, gbAll, gbChaser, gbIdentify, gbEffect})
        setGroupHighlight(group, false);
    setSnapshotHighlight(false);

    switch (source) {
    case TLevelSource::lsRGB:
        // Remembers which RGB-page source was last live (RGB, All, Chaser or Snapshot), so
        // PageControlChange can restore it when the tab is shown again.
        fRGBPageSource = source;
        setGroupHighlight(gbRGB, true);
        copyToLiveFrame(RGBLevels);
        break;
    case TLevelSource::lsAll:
        fRGBPageSource = source;
        setGroupHighlight(gbAll, true);
        copyToLiveFrame(AllLevels);
        break;
    case TLevelSource::lsChaser:
        fRGBPageSource = source;
        setGroupHighlight(gbChaser, true);
        copyToLiveFrame(ChaserLevels);
        break;
    case TLevelSource::lsFaders:
        copyToLiveFrame(FaderLevels);
        break;
    case TLevelSource::lsSnapshot:
        fRGBPageSource = source;
        setSnapshotHighlight(true);
        copyToLiveFrame(dm.Settings().Snapshots.Buffer.Values);
        break;
    case TLevelSource::lsAddressSetter:
        copyToLiveFrame(AddressSetterLevels);
        break;
    case TLevelSource::lsIdentify:
        // Does the same for the Patterns tab, which returns to Identify or Effect.
        fPatternsPageSource = source;
        setGroupHighlight(gbIdentify, true);
        copyToLiveFrame(IdentifyLevels);
        break;
    case TLevelSource::lsEffect:
        fPatternsPageSource = source;
        setGroupHighlight(gbEffect, true);
        copyToLiveFrame(EffectLevels);
        break;
    case TLevelSource::lsNone:
        break;
    }
    dm.UpdateFrame();
    UpdateWindows();
    UpdateActionList();
}

void TfmMain::UpdateWindows()
{
    // Hidden, the view is brought up to date when it is shown again.
    if (fmDataView && fmDataView->isVisible())
        fmDataView->RequestUpdate();
}

void TfmMain::PageControlChange(int index)
{
    // Each tab maps to a source: the RGB and Patterns tabs restore their remembered source, and
    // Faders and Address Setter always select their own.
    if (index == PageControl->indexOf(tsRGB))
        SelectSource(fRGBPageSource);
    else if (index == PageControl->indexOf(tsFaders))
        SelectSource(TLevelSource::lsFaders);
    else if (index == PageControl->indexOf(tsAddressSetter)) {
        showAddressSetterPage();
        SelectSource(TLevelSource::lsAddressSetter);
    } else if (index == PageControl->indexOf(tsPatterns)) {
        SelectSource(fPatternsPageSource);
    }
    dm.UpdateFrame();
    UpdateWindows();
}

void TfmMain::edRGBClick()
{
    // Skipped when already active, so repeated presses neither restyle nor recopy the frame.
    if (fActiveSource != TLevelSource::lsRGB)
        SelectSource(TLevelSource::lsRGB);
}

void TfmMain::edAllClick()
{
    if (fActiveSource != TLevelSource::lsAll)
        SelectSource(TLevelSource::lsAll);
}

void TfmMain::edChaserClick()
{
    if (fActiveSource != TLevelSource::lsChaser)
        SelectSource(TLevelSource::lsChaser);
}

// Trace for an edit change: adjusting is set, the bar moves, rgbBarChange sees adjusting and
// leaves the edit alone, then rewrites the levels. Either way the levels are computed once per
// change.
void TfmMain::editChange(bool& adjusting, const QSpinBox& edit, QSlider& slider)
{
    if (adjusting)
        return;
    adjusting = true;
    slider.setValue(edit.value()); // the bar's handler does the level work
    adjusting = false;
}

void TfmMain::edRedChange()
{
    editChange(AdjustingRed, *edRed, *slRed);
}

void TfmMain::edGreenChange()
{
    editChange(AdjustingGreen, *edGreen, *slGreen);
}

void TfmMain::edBlueChange()
{
    editChange(AdjustingBlue, *edBlue, *slBlue);
}

void TfmMain::edIntensityChange()
{
    editChange(AdjustingIntensity, *edIntensity, *slIntensity);
}

void TfmMain::rgbBarChange(TRGBColour colour, bool& adjusting, QSpinBox& edit, const QSlider& slider)
{
    // A user's move of the bar updates the edit; editChange then returns at once because adjusting
    // is set.
    if (!adjusting) {
        adjusting = true;
        edit.setValue(slider.value());
        adjusting = false;
    }
    // Writes this colour's level into RGBLevels over the channel range given by the settings.
    spreadRGB(RGBLevels, channelRange(dm.Settings()), colour, static_cast<std::uint8_t>(slider.value()));
    // When RGB is live, the copy and refresh are done directly. Otherwise SelectSource copies,
    // highlights and refreshes, so moving a bar makes its group live.
    if (fActiveSource == TLevelSource::lsRGB) {
        copyToLiveFrame(RGBLevels);
        UpdateWindows();
        dm.UpdateFrame();
    } else {
        SelectSource(TLevelSource::lsRGB);
    }
}

void TfmMain::slRedChange()
{
    rgbBarChange(TRGBColour::Red, AdjustingRed, *edRed, *slRed);
}

void TfmMain::slGreenChange()
{
    rgbBarChange(TRGBColour::Green, AdjustingGreen, *edGreen, *slGreen);
}

void TfmMain::slBlueChange()
{
    rgbBarChange(TRGBColour::Blue, AdjustingBlue, *edBlue, *slBlue);
}

void TfmMain::slIntensityChange()
{
    if (!AdjustingIntensity) {
        AdjustingIntensity = true;
        edIntensity->setValue(slIntensity->value());
        AdjustingIntensity = false;
    }
    // Unlike the RGB bars, one level fills every channel in the range of AllLevels.
    fillRange(AllLevels, channelRange(dm.Settings()), static_cast<std::uint8_t>(slIntensity->value()));
    if (fActiveSource == TLevelSource::lsAll) {
        copyToLiveFrame(AllLevels);
        UpdateWindows();
        dm.UpdateFrame();
    } else {
        SelectSource(TLevelSource::lsAll);
    }
}

void TfmMain::toggleClick(QSpinBox& edit)
{
    // If toggledLevel returns the current value, valueChanged does not fire and the levels stay as
    // they are; the refresh still runs.
    edit.setValue(toggledLevel(edit.value())); // moves the bar, which rewrites the levels
    UpdateWindows();
    dm.UpdateFrame();
}

void TfmMain::btToggleRedClick()
{
    toggleClick(*edRed);
}

void TfmMain::btToggleGreenClick()
{
    toggleClick(*edGreen);
}

void TfmMain::btToggleBlueClick()
{
    toggleClick(*edBlue);
}

void TfmMain::btToggleIntensityClick()
{
    toggleClick(*edIntensity);
}
