// The ribbon bar and the ribbon status bar a branding library asks the frame for: the bar is
// built from the library's ribbon definition (RibbonModel) on the toolkit's ribbon; the
// program's own buttons (font name, user stamps, signatures) fill themselves in, the
// permission-controlled buttons follow the commands of their items. The status bar holds the
// definition's panes and the zoom slider. Clicks reach the frame as menu commands.
//
// A branding library reaches the bar through its virtual operations (it calls them from its
// own module, through the object's table): it judges and changes the definition and has the
// bar rebuilt, shows and activates the context tabs (a context's category is a page labelled
// with the context's text, hidden until shown), and sets and reads the colour buttons. The
// frame's ribbon bar is always a CKestuBCGRibbonBar (CMainFrame::CreateRibbonBar makes it).
#pragma once
#include <wx/panel.h>
#include <wx/ribbon/bar.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows/source/tavi/RibbonModel.h"

class wxComboBox;
class wxMenu;
class wxRibbonButtonBar;
class wxRibbonButtonBarEvent;
class wxSlider;
class wxStaticText;

// A command-state request that only records the answer: routed through a window's
// command-state handlers, it tells whether the command is enabled without changing a control.
class CButtonCheckCmdUI {
 public:
  explicit CButtonCheckCmdUI(int id) : id_(id) {}
  virtual ~CButtonCheckCmdUI() = default;
  virtual void Enable(bool on) { enabled_ = on; }
  // Asks target (the frame) about the command; the recorded answer (false when nobody answers).
  bool Ask(wxWindow* target);
  bool IsEnabled() const { return enabled_; }

 private:
  int id_;
  bool enabled_ = false;
};

// A button of the program on the ribbon: its id, the button bar it sits on, and the text size
// it remembers (both 0 when made).
class CKestuRibbonButton {
 public:
  CKestuRibbonButton(int id, wxRibbonButtonBar* bar) : id_(id), bar_(bar) {}
  virtual ~CKestuRibbonButton() = default;
  int GetId() const { return id_; }
  wxRibbonButtonBar* GetButtonBar() const { return bar_; }
  // The menu its drop-down shows (the caller owns it); null: the definition's items.
  virtual wxMenu* OnShowPopupMenu() { return nullptr; }
  int textWidth_ = 0, textHeight_ = 0;

 protected:
  int id_;
  wxRibbonButtonBar* bar_;
};

// The font button: shows the current font name in the width of its first text.
class CFontBCGPRibbonButton : public CKestuRibbonButton {
 public:
  using CKestuRibbonButton::CKestuRibbonButton;
  // The size the text takes on the button: the first measured size is remembered and kept
  // for every later text.
  virtual wxSize OnCalcTextSize(wxDC& dc, const wxString& text);
  // The text as shown: cut with "..." to the remembered width.
  wxString FitText(wxDC& dc, const wxString& text);
};

// A stamp list item: its menu lists the user's stamps (20000 + i), or "Set source folder..."
// (20001) when there are none.
class CUserStampBCGPRibbonButton : public CKestuRibbonButton {
 public:
  using CKestuRibbonButton::CKestuRibbonButton;
  wxMenu* OnShowPopupMenu() override;
};

// A signature button: its fixed items, then the signatures (15000 + j) or "No Signatures
// Defined" (15000).
class CSignatureBCGPRibbonButton : public CKestuRibbonButton {
 public:
  CSignatureBCGPRibbonButton(int id, wxRibbonButtonBar* bar, std::vector<RibbonElement> fixed)
      : CKestuRibbonButton(id, bar), fixed_(std::move(fixed)) {}
  wxMenu* OnShowPopupMenu() override;

 private:
  std::vector<RibbonElement> fixed_;
};

class CKestuBCGRibbonBar : public wxRibbonBar {
 public:
  CKestuBCGRibbonBar();
  ~CKestuBCGRibbonBar() override;
  // Reads and prepares the definition and builds the pages; false (nothing built) when the
  // text is not a ribbon.
  virtual bool LoadFromXML(const std::string& xml);
  virtual void SetFontName(const wxString& text);
  virtual void SetFontSizeText(const wxString& text);
  virtual void GetFontSizeText(wxString* text);
  // 0 without the zoom box or while the user types in it, else 1.
  virtual int SetZoomText(const wxString& text);
  virtual void GetZoomText(wxString* text);

  // The prepared definition (empty before a load).
  const RibbonDefinition& Definition() const { return definition_; }

  // ---- what a branding library asks of the ribbon ----
  // The loaded definition, to judge and change; RecalcLayout then rebuilds the bar from it.
  virtual RibbonDefinition* GetEditableDefinition();
  virtual void RecalcLayout();
  // Whether a command may stand on the bar (the commands that customisation may not place
  // anywhere may not).
  virtual bool IsCommandPermitted(int id);
  virtual void HideAllContextCategories();
  // Shows the pages of a context; false when the definition has none.
  virtual bool ShowContextCategories(int context);
  // Brings the context's first page to the front; false when it is not shown.
  virtual bool ActivateContextCategory(int context);
  // The context of the page in front: its id, 0 for a tab, -1 without pages.
  virtual int GetActiveContext();
  // A colour button's colour (0xRRGGBB); false without that colour button.
  virtual bool SetColourButtonColour(int id, unsigned rgb);
  // A colour button's colour and the palette entry last chosen on it (-1 none; 0-19 the
  // palette, 20 and up the document's swatches); false without that colour button.
  virtual bool GetColourButton(int id, unsigned* rgb, int* chosen);
  // Adds the document's swatches under a heading (UTF-8) to a colour button's palette.
  virtual bool EnableDocumentColours(int id, const char* title);
  virtual void EnableMinimizeButton(bool on);
  // The element of an id, or null.
  const RibbonElement* FindElement(int id) const;
  // Whether the ribbon shows a button of this id, and its button bar (null when none).
  wxRibbonButtonBar* FindButton(int id) const;
  // The shown text of the font button ("" without one).
  wxString GetFontName() const;
  // Idle: the permission-controlled buttons take the state of their items' commands; the
  // frame's command-state routing answers for each item (enabled, and whether the item's
  // mouse tool is the current one).
  void UpdatePermissionButtons(wxWindow* frame, int mouseMode);
  // Screen centre of a shown element (buttons, combos), for the tests' log; false when none.
  bool ScreenCentre(int id, wxPoint* at) const;
  // The toolkit's id of the window or button that carries a command id.
  static int CommandOf(int toolkitId);

 private:
  struct ColourState {
    unsigned rgb = 0;
    int chosen = -1;
    bool documentColours = false;
    std::string title;
  };
  void Build();
  void AddControls(wxWindow* panel, const std::vector<RibbonElement>& controls);
  void AddToSizer(wxWindow* panel, wxSizer* sizer, wxRibbonButtonBar** bar, const RibbonElement& e);
  // The entries of a menu: submenus for items that hold items, a colour button's palette.
  void AppendMenu(wxMenu* menu, const std::vector<RibbonElement>& items);
  void AppendPalette(wxMenu* menu, int colourId);
  void OnPaletteChoice(wxCommandEvent& event);
  void OnHelpButton(wxRibbonBarEvent& event);
  void OnButton(wxRibbonButtonBarEvent& event);
  void OnDropdown(wxRibbonButtonBarEvent& event);
  void OnCombo(int id, wxComboBox* box);

  RibbonDefinition definition_;
  std::vector<int> pageContexts_;              // the context of each page (0 for a tab)
  std::map<int, ColourState> colours_;         // the colour buttons by command id
  std::vector<int> colourSlots_;               // ... in the order their palettes are numbered
  std::map<int, wxRibbonButtonBar*> buttons_;  // the button bar of each command id shown
  std::map<int, const RibbonElement*> elements_;
  std::map<int, std::unique_ptr<CKestuRibbonButton>> programButtons_;
  wxComboBox* fontSizeBox_ = nullptr;
  wxComboBox* zoomBox_ = nullptr;
  CFontBCGPRibbonButton* fontButton_ = nullptr;
  wxString fontName_;
};

class CKestuBCGPRibbonStatusBar : public wxPanel {
 public:
  explicit CKestuBCGPRibbonStatusBar(wxWindow* parent, int id);
  // The zoom pane (1005) shows the text; the slider (4830) moves to the zoom's position.
  virtual void SetZoom(const wxString& text, float zoom);
  // The element's text; true when the element exists and the text changed.
  virtual bool SetPaneText(int id, const wxString& text);
  // The panes and the slider of a definition (the slider is always there); buttons with a
  // text become panes that run their command when clicked, the page-moving buttons pictures.
  void Load(const std::vector<RibbonElement>& status);
  // Reads a definition and takes its status bar part; false when the text is not a ribbon.
  virtual bool LoadFromXML(const std::string& xml);
  int GetSliderPosition() const;
  wxSlider* GetSlider() const { return slider_; }

 private:
  void AddPane(int id, const wxString& text);
  void AddButton(int id);
  std::map<int, wxStaticText*> panes_;
  size_t leftPanes_ = 0;
  wxSlider* slider_ = nullptr;
};
