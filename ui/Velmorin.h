// The program's one top-level window: the home page and the recovery frame
// stacked in one layout, one of them visible. It switches between them, asks
// before it abandons a job under way, and asks before the program exits.
#pragma once

#include "ui_Velmorin.h"

#include <QWidget>

class KHomePage;
class KRecoveryPage;

class Velmorin : public QWidget
{
    Q_OBJECT

public:
    explicit Velmorin(QWidget* pParent = nullptr, Qt::WindowFlags flags = {});
    ~Velmorin() override;

    KHomePage* GetHomePage() const { return pHomePage; }
    KRecoveryPage* GetRecoveryPage() const { return pRecoveryPage; }

public slots:
    void on_recovery_module_button_clicked();
    void on_main_menu_button_clicked();

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    Ui::VelmorinClass ui;
    KHomePage* pHomePage = nullptr;
    KRecoveryPage* pRecoveryPage = nullptr;
};
