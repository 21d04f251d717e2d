#pragma once
// The types of the lower libraries as the documents know them. The model,
// the command connection and the export job stay free of QML; these
// declarations give them their names in the UI's module.
#include <QObject>
#include <QtQml/qqml.h>

#include "CmdDialog.h"
#include "ExportJob.h"
#include "HeadSetup.h"
#include "InformationCenter.h"
#include "NavigationCenter.h"
#include "NetworkStatus.h"
#include "RecentHeads.h"

struct InformationCenterForeign {
    Q_GADGET
    QML_FOREIGN(InformationCenter)
    QML_NAMED_ELEMENT(InformationCenter)
};

struct CmdDialogForeign {
    Q_GADGET
    QML_FOREIGN(CmdDialog)
    QML_NAMED_ELEMENT(CmdDialog)
};

struct ExportJobForeign {
    Q_GADGET
    QML_FOREIGN(sonarexport::ExportJob)
    QML_NAMED_ELEMENT(ExportJob)
    QML_UNCREATABLE("one per window, made by the application")
};

struct NavigationCenterForeign {
    Q_GADGET
    QML_FOREIGN(NavigationCenter)
    QML_NAMED_ELEMENT(NavigationCenter)
    QML_UNCREATABLE("one per application, made by the application")
};

struct RecentHeadsForeign {
    Q_GADGET
    QML_FOREIGN(RecentHeads)
    QML_NAMED_ELEMENT(RecentHeads)
    QML_UNCREATABLE("one per application, made by the application")
};

struct NetworkStatusForeign {
    Q_GADGET
    QML_FOREIGN(NetworkStatus)
    QML_NAMED_ELEMENT(NetworkStatus)
    QML_UNCREATABLE("one per application, made by the application")
};

struct HeadSetupForeign {
    Q_GADGET
    QML_FOREIGN(HeadSetup)
    QML_NAMED_ELEMENT(HeadSetup)
    QML_UNCREATABLE("one per window, made with the model")
};
