#pragma once

#include <QObject>

#include <vector>

class QTreeView;

// Keeps a tree view's columns as wide as their contents, each at most as wide as the view, the last one
// widened over what the others leave; wider contents scroll sideways. Contents are measured only for the
// columns said to have changed: measuring every row on every change would keep a busy list's window busy.
class TContentColumns : public QObject {
public:
    explicit TContentColumns(QTreeView& view);

    // Measures `column` again after its texts changed.
    void Measure(int column);
    // Sets the widths from the last measures and the view's width.
    void Apply();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView& fView;
    QObject* fViewport = nullptr;
    std::vector<int> fContents;
};
