// Makes the desktop offer Lumarin for MARC record files when the program
// runs from its build folder (an installed program has these files from
// its package): the desktop entry, pointing at this executable, the MIME
// type application/marc and the icon go into the user's data folder, and
// the desktop and MIME databases are refreshed when their tools exist.
// Lumarin never makes itself the default for *.iso: its entry names only
// application/marc. Every failure is ignored; the program starts either way.
#pragma once

#include <QString>

namespace lumarin {

// True when the executable lies in a build folder (its folder's parent
// holds CMakeCache.txt).
bool RunsFromBuildFolder(const QString& executablePath);

// The desktop entry for an executable: the installed entry with Exec and
// Icon pointing at the given files (quoted as the desktop-entry rules want).
QString DesktopEntryFor(const QString& executablePath, const QString& iconPath);

// Writes the entry, the MIME type and the icon under `dataHome` (the
// user's $XDG_DATA_HOME) when they differ from what is there, then runs
// update-mime-database and update-desktop-database if they were changed and
// the tools are found. Returns true when every file is in place.
bool InstallUserDesktopFiles(const QString& dataHome, const QString& executablePath);

// What the main window's first showing does: InstallUserDesktopFiles into
// the user's data folder when the program runs from its build folder.
void IntegrateWithDesktop();

}  // namespace lumarin
