#include <QApplication>

#include "Startup.h"

int main(int argc, char* argv[])
{
    prepareProcess();
    QApplication app(argc, argv);
    registerApplicationTypes();
    SonarApplication sonar;
    if (!sonar.load())
        return 1;
    return QApplication::exec();
}
