#pragma once
// Model codes a head's name must contain to be listed by discovery and shown
// by the processing loop (outside user mode Plus). Discovery, the frame filter
// and the simulated head all use this one list.
#include <QString>
#include <QStringList>

inline const QStringList& acceptedModelCodes()
{
    static const QStringList codes{QStringLiteral("7214"), QStringLiteral("7216")};
    return codes;
}

inline bool nameHasAcceptedModelCode(const QString& name)
{
    for (const QString& code : acceptedModelCodes())
        if (name.contains(code))
            return true;
    return false;
}
