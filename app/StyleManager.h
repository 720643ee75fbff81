// Applies a visual style held inside the program by its name.
#pragma once

#include <QString>

#include <functional>

class QApplication;

namespace TStyleManager {

// The style's resource: ":/styles/<name>.qss".
QString StyleResource(const QString& name);
// Shows an error message box with the text.
void ShowError(const QString& text);
// Applies the named style to the whole application. When no such style exists, reports an
// error that names it (in a message box unless told otherwise) and returns false; the
// program then goes on in the system's look.
bool TrySetStyle(QApplication& application, const QString& name,
                 const std::function<void(const QString&)>& reportError = ShowError);

} // namespace TStyleManager
