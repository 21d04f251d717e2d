#pragma once
// Collects the warnings Qt logs while a test runs (QML errors, binding
// loops), passing every message on to the previous handler as well.
#include <QString>
#include <QStringList>
#include <QtGlobal>

inline QStringList g_warnings;
inline QtMessageHandler g_previous = nullptr;

inline void collectWarning(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings << msg;
    if (g_previous)
        g_previous(type, ctx, msg);
}

inline void installWarningCollector()
{
    g_previous = qInstallMessageHandler(collectWarning);
}
