#include "app/application.h"
#include "wizard/image_choice_page.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const QApplication application(argc, argv);
    return morvask::COstravelApp::InitInstance([] { return std::make_unique<morvask::VhdInputDialog>(); });
}
