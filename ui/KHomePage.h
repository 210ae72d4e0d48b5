// The page shown at start and after every return to the main menu: the
// desktop picture with the large module buttons, and a status line that
// explains the button under the mouse. The main window connects the buttons.
#pragma once

#include "ui_KHomePage.h"

#include <QPixmap>
#include <QWidget>

class KHomePage : public QWidget
{
    Q_OBJECT

public:
    explicit KHomePage(QWidget* pParent = nullptr);
    ~KHomePage() override;

    Ui::KHomePageClass ui;

protected:
    bool event(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QPixmap pixDesktop;
};
