#include "ui/WebPages.h"

#include <QCoreApplication>

QString MakerNotice()
{
    return QCoreApplication::translate("QObject", "Copyright (C) Quenrow Software. All rights reserved.");
}

QString ApplicationName()
{
    return QCoreApplication::translate("QObject", "%1 %2").arg(QStringLiteral("Quenrow Data Recovery"), QStringLiteral("v4.0"));
}

QString ProductName()
{
    return QCoreApplication::translate("QObject", "%1").arg(QStringLiteral("Quenrow Data Recovery"));
}
