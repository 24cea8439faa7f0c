#pragma once

#include "engine/log_file.h"

#include <QDialog>

#include <vector>

// The log viewer: a modal list of the entries it is given, oldest first, one row each. The rows come from a
// model, so even the longest list the log holds opens at once. When the file holds entries from before the
// first one given, a line above the list says so.
class TfmLogViewer : public QDialog {
    Q_OBJECT

public:
    explicit TfmLogViewer(std::vector<TLogEntry> entries, bool earlierEntriesInFile = false, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};
