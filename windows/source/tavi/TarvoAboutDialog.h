// The About box (dialog 4753): the program's picture (the branding library's when it has
// one), the product name and description, "Version:" with the given version, the program's
// version text and " ( BIDI )", a web link to the product's pages (the "WebSiteAddress"
// setting, else the built-in page) and the ownership notice; captioned "About TITLE" after
// the main window's title. Modal, OK only.
#pragma once
#include <string>

#include "windows/source/tavi/AboutDialog.h"

class CXHyperLink;

class CTarvoAboutDialog : public CAboutDialog {
 public:
  CTarvoAboutDialog(const wxString& version, wxWindow* parent = nullptr);
  // The address the web link opens.
  const std::string& GetWebAddress() const { return address_; }

 private:
  CXHyperLink* link_ = nullptr;
  std::string address_;
};

// The version line of the box: "VERSION APPVERSION ( BIDI )".
std::string aboutVersionLine(const std::string& given, const std::string& application);
