// A branding library that builds the frame's bars as a ribbon: it asks the frame for the
// ribbon bar and the ribbon status bar and loads a small ribbon definition into the bar.
#include "windows/source/tavi/OEMMainFrame.h"
#include "windows/source/tavi/RibbonBar.h"

namespace {

const char kRibbon[] =
    "<ribbon>"
    " <category text='Home'>"
    "  <panel text='Text'>"
    "   <button id='1560' text='Font'/>"
    "   <combo id='1138' text='Size'/>"
    "   <button id='1665' text='Bold'/>"
    "  </panel>"
    "  <panel text='Tools'>"
    "   <button id='49000' text='Select'>"
    "    <button id='3155' text='Hand'/>"
    "    <button id='3166' text='Text'/>"
    "   </button>"
    "   <button id='3432' text='Stamps'><button id='3433' text='Mine'><button id='20000' text='None'/></button></button>"
    "   <button id='4777' text='Sign'><button id='4778' text='Define...'/></button>"
    "   <combo id='1678' text='Zoom'/>"
    "  </panel>"
    " </category>"
    " <category text='View'><panel text='Pages'><button id='3019' text='Rulers'/></panel></category>"
    " <status><pane id='4861' text=''/><pane id='3195' text=''/><slider id='4830'/></status>"
    "</ribbon>";

}  // namespace

extern "C" __attribute__((visibility("default"))) int OEMMainFrameCreateToolbars(void* frame, int first) {
  if (!first) return 0;
  auto* oem = static_cast<COEMMainFrame*>(frame);
  auto* ribbon = static_cast<CKestuBCGRibbonBar*>(oem->CreateRibbonBar());
  if (!ribbon || !oem->CreateRibbonStatusBar()) return 1;
  return ribbon->LoadFromXML(kRibbon) ? 2 : 1;
}
