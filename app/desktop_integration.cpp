/*
 * Puts the icon, the MIME package and a desktop entry built from the bundled resource into the
 * user's data folder, but only for an executable run from a build folder. Each file is written
 * through OutputFile and only when its bytes differ from what is on disk. The MIME or desktop
 * database tool runs only when its file changed and the tool is found on the search path.
 * IntegrateWithDesktop ties these steps together for the running executable.
 */
#include "app/desktop_integration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/line_file.h"

namespace lumarin {

namespace {

// An unreadable resource gives empty bytes.
QByteArray Resource(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An argument of Exec: quoted, with the characters the quoting reserves
// escaped, and the backslashes of the result doubled as every string value's are.
QString ExecArgument(const QString& path) {
  QString quoted;
  for (QChar c : path) {
    // For example, a"b becomes a\"b, quoting makes "a\"b", and the doubling below gives "a\\"b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted = '"' + quoted + '"';
  return quoted.replace(QLatin1String("\\"), QLatin1String("\\\\"));
}

// Writes `bytes` to `path` unless it already holds them; true when the file
// now holds them, *changed when it was written.
bool WriteIfDifferent(const QString& path, const QByteArray& bytes, bool* changed) {
  QFile existing(path);
  // A missing or unreadable file counts as different and is written.
  if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) return true;
  existing.close();
  // A folder that cannot be made returns false and leaves *changed untouched.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  try {
    OutputFile out(path.toStdString());
    out.Write(bytes.toStdString());
    out.Commit();
  } catch (const std::exception&) {
    return false;
  }
  *changed = true;
  return true;
}

void RunIfFound(const QString& tool, const QStringList& arguments) {
  QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, arguments);
  // Waits at most ten seconds. The tool's output is discarded and its exit status is not looked
  // at.
  process.waitForFinished(10000);
}

}  // namespace

bool RunsFromBuildFolder(const QString& executablePath) {
  QDir folder = QFileInfo(executablePath).absoluteDir();
  // At the filesystem root cdUp fails, and the answer is false.
  return folder.cdUp() && folder.exists(QStringLiteral("CMakeCache.txt"));
}

QString DesktopEntryFor(const QString& executablePath, const QString& iconPath) {
  QString entry = QString::fromUtf8(Resource(QStringLiteral(":/desktop/lumarin.desktop")));
  QString icon = iconPath;
  // Only the exact lines "Exec=lumarin %f" and "Icon=lumarin", each between newlines, are
  // replaced. Any other spelling in the resource stays as it is.
  entry.replace(QStringLiteral("\nExec=lumarin %f\n"), "\nExec=" + ExecArgument(executablePath) + " %f\n");
  // The icon path only has its backslashes doubled and is not quoted.
  entry.replace(QStringLiteral("\nIcon=lumarin\n"), "\nIcon=" + icon.replace('\\', QLatin1String("\\\\")) + "\n");
  return entry;
}

bool InstallUserDesktopFiles(const QString& dataHome, const QString& executablePath) {
  if (dataHome.isEmpty()) return false;
  const QString icon = dataHome + "/icons/hicolor/scalable/apps/lumarin.svg";
  bool iconChanged = false, mimeChanged = false, entryChanged = false;
  // The &= lets every file be tried, so one failure still lets the others be written.
  bool ok = WriteIfDifferent(icon, Resource(QStringLiteral(":/icons/lumarin.svg")), &iconChanged);
  ok &= WriteIfDifferent(dataHome + "/mime/packages/lumarin-marc.xml",
                         Resource(QStringLiteral(":/desktop/lumarin-marc.xml")), &mimeChanged);
  ok &= WriteIfDifferent(dataHome + "/applications/lumarin.desktop", DesktopEntryFor(executablePath, icon).toUtf8(),
                         &entryChanged);
  // Each tool runs only after its own file changed.
  if (mimeChanged) RunIfFound(QStringLiteral("update-mime-database"), {dataHome + "/mime"});
  if (entryChanged) RunIfFound(QStringLiteral("update-desktop-database"), {dataHome + "/applications"});
  return ok;
}

void IntegrateWithDesktop() {
  const QString exe = QCoreApplication::applicationFilePath();
  // Any executable outside a build folder returns here and writes nothing.
  if (!RunsFromBuildFolder(exe)) return;
  InstallUserDesktopFiles(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), exe);
}

}  // namespace lumarin
