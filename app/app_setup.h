// The look every window of the program shares: a CJK font at 13 px in place
// of the Windows 宋体, balloon hints that appear after 500 ms, and Qt's own
// dialogs and buttons in Chinese.
#pragma once

class QApplication;

void SetUpApplication(QApplication& app);

// Installs Qt's Chinese translation (qtbase_zh_CN from the system's Qt
// translations, Debian's qt6-translations-l10n). False when it is not
// installed: Qt's dialogs then speak English, nothing else changes.
bool LoadQtChinese(QApplication& app);
