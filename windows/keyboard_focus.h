#pragma once

#include <functional>

class QComboBox;
class QWidget;

namespace keyboardFocus {
// When `control` is disabled while it holds the keyboard focus (a button that disables itself), the focus goes
// to what `successor` names once the change is over, instead of to the next control of the window's tab chain,
// which may be far away or a list that the next arrow key changes. A successor that cannot take the focus
// leaves it where the window put it.
void keepNearWhenDisabled(QWidget* control, std::function<QWidget*()> successor);

// A drop-down list whose choice takes effect only when committed: arrow keys, Page keys, Home, End and typed
// letters open the list instead of changing the choice in passing, and the wheel does nothing; Enter in the
// list or a click picks an entry.
void commitOnlyFromTheList(QComboBox* list);
} // namespace keyboardFocus
