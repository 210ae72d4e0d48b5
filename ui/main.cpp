// Entry of the program: the Qt application with its name and icon, the main
// window centred on the screen, the event loop until the window closes.
#include "kernel/GuiKernel.h"
#include "resources/Artwork.h"
#include "ui/Velmorin.h"
#include "ui/WebPages.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The form slots that the windows connect themselves are not matched by
    // name; that is expected and not worth a line on every start.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.core.qmetaobject.connectslotsbyname=false"));
    QApplication::setApplicationName(ApplicationName());
    if (!HasArtwork())
        std::fprintf(stderr, "The image bundle is missing; the window is drawn without its pictures.\n");
    const QPixmap pixIcon(QStringLiteral(":/XJQ/Resources/xjq.png"));
    QApplication::setWindowIcon(pixIcon);

    int nResult = 0;
    {
        Velmorin window(nullptr, Qt::WindowFlags());
        window.adjustSize();
        const QRect rcScreen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
        window.move((rcScreen.width() - window.width()) / 2, (rcScreen.height() - window.height()) / 2);
        window.show();
        nResult = QApplication::exec();
        // Workers that read the kernel's objects end before the pages go.
        GetGuiKernel()->StopJobs();
    }
    // The kernel's file systems, trees and volume readers go while the
    // application and the volume list still exist.
    GetGuiKernel()->Shutdown();
    return nResult;
}
