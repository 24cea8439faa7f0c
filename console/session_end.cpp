#include "console/session_end.h"

#include <QGuiApplication>

TSessionEnd::TSessionEnd(QObject* parent)
    : QObject(parent)
    , fListener(listenForSessionEnd(*this))
{
    // At logout the session manager asks the program to keep its data before it ends it.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::commitDataRequest, this, &TSessionEnd::EndRequested);
}

TSessionEnd::~TSessionEnd() = default;
