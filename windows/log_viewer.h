#pragma once

#include "engine/log_file.h"

#include <QDialog>

#include <vector>

// The log viewer: a modal list of the entries it is given, oldest first, one row each.
class TfmLogViewer : public QDialog {
    Q_OBJECT

public:
    explicit TfmLogViewer(const std::vector<TLogEntry>& entries, QWidget* parent = nullptr);
};
