// Fixtures of the widget tests: runs tests/fixtures/<name>.sh once into its
// own folder of the build tree's fixture directory (again when the script
// changed), the way the engine tests' fixtures are cached.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The fixture's folder, or an empty string when the script failed.
inline QString GuiFixtureDir(const QString& strName)
{
    const QString strSource = qEnvironmentVariable("QDR_SOURCE_DIR");
    const QString strRoot = qEnvironmentVariable("QDR_FIXTURE_DIR");
    const QString strScript = strSource + "/tests/fixtures/" + strName + ".sh";
    QFile script(strScript);
    if (strSource.isEmpty() || strRoot.isEmpty() || !script.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = script.readAll();
    QDir().mkpath(strRoot);
    const QByteArray lockPath = QFile::encodeName(strRoot + "/" + strName + ".lock");
    const int fdLock = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fdLock >= 0)
        flock(fdLock, LOCK_EX);
    const QString strDir = strRoot + "/" + strName;
    QString strResult;
    QFile stamp(strDir + "/.script");
    if (stamp.open(QIODevice::ReadOnly) && stamp.readAll() == text)
    {
        strResult = strDir;
    }
    else
    {
        stamp.close();
        const QString strWork = strRoot + "/" + strName + ".tmp";
        QDir(strWork).removeRecursively();
        QDir().mkpath(strWork);
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("bash"), {strScript, strWork});
        if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        {
            QFile out(strWork + "/.script");
            if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size())
            {
                out.close();
                QDir(strDir).removeRecursively();
                if (QDir().rename(strWork, strDir))
                    strResult = strDir;
            }
        }
    }
    if (fdLock >= 0)
        close(fdLock);
    return strResult;
}
