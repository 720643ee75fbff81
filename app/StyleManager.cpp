/*
 * Finds a named style sheet among the program's compiled-in resources and applies it to the whole
 * application. A missing style is reported through a callback the caller chooses.
 */
#include "StyleManager.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

namespace TStyleManager {

QString StyleResource(const QString& name) { return QStringLiteral(":/styles/") + name + QStringLiteral(".qss"); }

void ShowError(const QString& text) { QMessageBox::critical(nullptr, QApplication::applicationName(), text); }

bool TrySetStyle(QApplication& application, const QString& name,
                 const std::function<void(const QString&)>& reportError) {
    QFile style(StyleResource(name));
    if (!style.open(QIODevice::ReadOnly)) {
        // An empty reportError keeps the failure silent, and the caller still learns of it from
        // the false result.
        if (reportError) reportError(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    application.setStyleSheet(QString::fromUtf8(style.readAll()));
    return true;
}

} // namespace TStyleManager
