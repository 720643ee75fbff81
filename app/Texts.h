// Every text the restore program shows, in one place.
#pragma once

#include <QString>

namespace Texts {

inline const QString ApplicationTitle = QStringLiteral("Velmora Originalbild återställning");
inline const QString FormCaption = QStringLiteral("Velmora Originalbildsåterställning  version 1.0");
inline const QString CloseCaption = QStringLiteral("&Stäng");
inline const QString PickCaption = QStringLiteral("Välj fil att packa upp...");
inline const QString ArchiveFilter = QStringLiteral("Velmora originalbilder (*.org)");
inline const QString AllFilesFilter = QStringLiteral("Alla filer (*.*)");
inline const QString DefaultSuffix = QStringLiteral("org");
inline const QString Success = QStringLiteral("Filen packades upp korrekt.");
// Followed directly by the message of whatever stopped the restore.
inline const QString Failure = QStringLiteral("Det gick inte att packa upp filen!\r\r");
inline const QString StyleName = QStringLiteral("Cobalt XEMedia");

} // namespace Texts
