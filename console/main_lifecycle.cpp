#include "console/main_form.h"

#include "engine/data_module.h"

#include <QCoreApplication>

TfmMain::TfmMain(Tdm& dataModule, QWidget* parent)
    : QMainWindow(parent)
    , dm(dataModule)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QCoreApplication::applicationName());
}
