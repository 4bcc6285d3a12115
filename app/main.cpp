#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/app_setup.h"
#include "app/desktop_integration.h"
#include "app/main_window.h"
#include "app/pages/iso_viewer_page.h"
#include "core/paths.h"
#include "core/pending_files.h"

namespace {

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Lumarin: 没有可用的图形显示（DISPLAY 未设置），无法打开窗口。\n"
                 "Lumarin: no graphical display is available (DISPLAY is not set).\n"
                 "在终端中可使用命令行版本：build/bin/lumarin-cli --help\n");
    return 1;
  }
  lumarin::IgnoreFileSizeSignal();
  lumarin::UndoPendingFilesOnTermination();
  QApplication app(argc, argv);
  SetUpApplication(app);

  TfrmMain window(DefaultErrorLogPath(), DefaultDatabasePath());
  window.show();
  // Once the window is on screen: the desktop files of a run from the build
  // folder, then the record file named on the command line.
  QTimer::singleShot(0, &window, [&window, &app] {
    lumarin::IntegrateWithDesktop();
    lumarin::OpenCommandLineFile(window, app.arguments().mid(1));
  });
  return app.exec();
}
