// "CNMARC说明": the help document on the CNMARC record, loaded afresh every
// time the page is brought up.
#pragma once

#include "app/page.h"

class QTextBrowser;

namespace lumarin {

class CnmarcHelpPage : public LumarinPage {
  Q_OBJECT
 public:
  CnmarcHelpPage(PageEnv& env, QWidget* parent);
  void Activated() override;

  QTextBrowser* webHelp = nullptr;
  // How many times the document has been loaded.
  int loads() const { return loads_; }

 private:
  int loads_ = 0;
};

}  // namespace lumarin
