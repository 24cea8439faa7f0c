#pragma once

#include <QMainWindow>

class Tdm;

// The main window. It reaches the engine only through the data module it is given.
class TfmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfmMain(Tdm& dm, QWidget* parent = nullptr);

private:
    Tdm& dm;
};
