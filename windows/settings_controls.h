#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class TSpinEdit;

// How the settings window makes its controls, shared by the files that build its panels.
namespace settingsControls {
QGroupBox* makePanel(const QString& name, const QString& caption);
QGroupBox* makeGroup(const QString& name, const QString& caption);
// A spin edit with its range, named for assistive technology after the label that stands beside it.
TSpinEdit* makeSpinEdit(const QString& name, int minimum, int maximum, const QString& accessibleName);
QComboBox* makeList(const QString& name, const QStringList& items, const QString& accessibleName);
QLabel* labelFor(const QString& text, QWidget* buddy);
} // namespace settingsControls
