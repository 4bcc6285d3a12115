/*
 * Shows the CNMARC help in a text browser and rebuilds it on each activation. The introduction is
 * read from the Qt resource and turned into HTML by CnmarcHelpHtml before it is set into the
 * browser. loads_ counts each load that got that far. Links are followed inside the browser rather
 * than handed to the system.
 */
#include "app/pages/cnmarc_help_page.h"

#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "viewer/help_document.h"

namespace lumarin {

LUMARIN_REGISTER_PAGE(CnmarcHelpPage, "CNMARC说明")

CnmarcHelpPage::CnmarcHelpPage(PageEnv& env, QWidget* parent) : LumarinPage(env, parent) {
  webHelp = new QTextBrowser(this);
  webHelp->setObjectName("webHelp");
  webHelp->setOpenLinks(true);
  webHelp->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(webHelp);
}

void CnmarcHelpPage::Activated() {
  QFile resource(QStringLiteral(":/help/cnmarc_help.html"));
  if (!resource.open(QIODevice::ReadOnly)) return;  // the page keeps what it shows
  QByteArray introduction = resource.readAll();
  std::string html = CnmarcHelpHtml(std::string_view(introduction.constData(), introduction.size()));
  webHelp->setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
  // Counted only after the resource opened and the HTML was set.
  ++loads_;
}

}  // namespace lumarin
