#pragma once

#include "netinfo/ip_helper.h"

#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class TSpinEdit;

// How the settings window makes its controls, shared by the files that build its panels.
namespace settingsControls {
// A group frame with its caption: a category panel or a group within one.
QGroupBox* makeGroup(const QString& name, const QString& caption);
// A spin edit with its range, named for assistive technology after the label that stands beside it.
TSpinEdit* makeSpinEdit(const QString& name, int minimum, int maximum, const QString& accessibleName);
QComboBox* makeList(const QString& name, const QStringList& items, const QString& accessibleName);
QLabel* labelFor(const QString& text, QWidget* buddy);
// After `changed` (`start` or `end`) was edited, moves the other so the range is neither inverted nor longer
// than `span`.
void coupleRange(TSpinEdit* start, TSpinEdit* end, int span, const TSpinEdit* changed);
// Fills `list` with `first` (no adapter named) and `adapters`, each carrying its name, and selects `chosen`. A
// chosen adapter that is not there now stays chosen, and says so, until the operator picks another.
void fillAdapterList(QComboBox* list, const QString& first, const std::vector<TIPv4Adapter>& adapters,
                     const QString& chosen);
} // namespace settingsControls
