// The restore program: its one window, in its own style, until the window is closed.
#include "StyleManager.h"
#include "Texts.h"
#include "Unit3.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(Texts::ApplicationTitle);
    QApplication::setDesktopFileName(QStringLiteral("velmora-restore"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/velmora-restore-128.png")));
    // Tahoma where it is installed, else a face of about its width.
    QFont::insertSubstitutions(
        QStringLiteral("Tahoma"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Arial")});
    TStyleManager::TrySetStyle(application, Texts::StyleName);
    TForm3 Form3;
    Form3.show();
    return application.exec();
}
