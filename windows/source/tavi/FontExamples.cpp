// The font example pictures (see FontExamples.h).
#include "windows/source/tavi/FontExamples.h"

#include <pthread.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/appshell.h"
#include "global/diag.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "global/kvoThreads.h"
#include "ipd/ipd.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"

namespace {

// Adapts the run to the signature pthread_create wants. The result code is dropped here, so a
// failure of the run reaches nobody through the thread's return value.
void* threadMain(void* record) {
  renderExamplesMultiThreaded(static_cast<FontExampleArgs*>(record));
  return nullptr;
}

// One record for the one thread of the run.
FontExampleArgs g_args;

}  // namespace

// Attaches the thread to the starter's utility record before any lock or diagnostic call and
// detaches it last, so everything between has that record. At the end done is set before running
// is cleared, so once a run has begun there is no moment when both flags are false.
int renderExamplesMultiThreaded(FontExampleArgs* args) {
  *args->running = true;
  kvoGlobalAttach(args->global);
  // The result is kept because the unlock below must be paired only with a lock that was really
  // obtained; the rendering itself goes ahead either way.
  const bool locked = KVO_LOCK_WRITE(args->lock) == 0;
  kvoDiagPrintf(__FILE__, __LINE__, "renderExamplesMultiThreaded", "Font sample thread started");
  int rc = renderFontExamples(args);
  if (locked) kvoLockUnlock(args->lock);
  kvoLockThreadExit(args->lock);
  kvoDiagPrintf(__FILE__, __LINE__, "renderExamplesMultiThreaded", "OUT: Font render thread complete");
  kvoGlobalThreadDetach();
  *args->done = true;
  *args->running = false;
  return rc;
}

// Sets up an engine context, then walks the installed fonts, opening the template afresh for each
// one that has no picture yet. Once ipdInit has succeeded, each way out must pass ipdTerminate,
// and the runway and the font list are released before it.
int renderFontExamples(FontExampleArgs* args) {
  if (int rc = ipdInit()) return rc;
  Runway* runway = runwayCreate(nullptr);
  if (!runway) {
    // The code is read before ipdTerminate, while it still describes this failure; the fallback
    // keeps a failure from being returned as 0.
    int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    ipdTerminate();
    return rc;
  }
  char install[512] = "";
  getInstallFolder(install, sizeof install);
  setEngineResourcePaths(install, args->folder);
  const std::string cache = std::string(args->folder) + "/fontcache";
  ipSetFontCachePath(cache.c_str());
  const std::string examples = std::string(args->folder) + "/font-example";
  const std::string scratch = examples + "/.rendering";
  // The scratch folder lies inside the example folder, so this one call with wxPATH_MKDIR_FULL
  // creates both.
  wxFileName::Mkdir(wxString::FromUTF8(scratch), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  const std::string templatePath = std::string(args->fonts) + "/New Document.pdt";
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(nullptr, &count);
  // Errors left over from building the list are dropped, so that a code read in the loop belongs
  // to the template's opening.
  kvoClearError();
  int rc = 0;
  // The stop flag is looked at only between fonts, so a stop request waits for the current one. A
  // null list skips the loop and leaves the result 0.
  for (int32_t i = 0; list && i < count && !*args->stop; i++) {
    char* family = ipFontListGetFamilyName(list, i);
    // The name is copied so that the list's allocated string can be freed at once; a null or empty
    // name becomes "<Unknown>", which then also goes into the file name.
    const std::string familyName = family && family[0] ? family : "<Unknown>";
    free(family);
    const char* style = ipFontListGetSubFamilyName(list, i, familyName.c_str());
    char path[1024];
    // The existence test lets a stopped run be taken up again later without repeating finished
    // fonts. It also makes a second entry with the same family and style pass by, as the first one
    // has already written that path.
    if (!fontExamplePath(path, sizeof path, args->folder, familyName.c_str(), style) || access(path, F_OK) == 0) continue;
    kvoDiagPrintf(__FILE__, __LINE__, "renderFontExamples", "rendering example for family: %s", familyName.c_str());
    KVODoc* sample = kvoDocOpen(runway, templatePath.c_str(), 0);
    if (!sample) {
      // A template that cannot be opened would fail for the remaining fonts too, so the loop ends;
      // break rather than return lets the cleanup below run.
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
      break;
    }
    // The renderer writes a PNG under its own name; the example is kept as a bitmap file.
    KVOFontPreview request{};
    request.doc = sample;
    request.list = list;
    request.count = count;
    request.index = i;
    request.pageWidth = 70;
    request.pageHeight = 21;
    request.folder = scratch.c_str();
    request.sample = u"ABfg27";
    request.example = 1;
    request.sampleFlag = 1;
    // A font that fails to render gets no example file and does not end the run, so a later run
    // tries it again.
    if (kvoFontPreviewRender(&request) == 0 && request.path[0]) {
      wxImage image;
      if (image.LoadFile(wxString::FromUTF8(request.path), wxBITMAP_TYPE_PNG))
        image.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_BMP);
      unlink(request.path);
    }
    // One font's error must not be taken for the next font's, nor for the result of the whole run.
    kvoClearError();
    kvoDocFree(sample);
  }
  // rmdir removes only an empty folder, which is why each PNG is unlinked right after its
  // conversion.
  rmdir(scratch.c_str());
  runwayFree(runway);
  if (list) ipFontListFree(list, count);
  kvoClearError();
  ipdTerminate();
  return rc;
}

// The base folder and the progress setting are applied even when the later tests decide against a
// thread. Only the tests on the first line skip them.
void CMainFrame::StartFontExamples() {
  if (fontExamplesDone_ || fontExamplesRunning_ || getenv("TARVO_NO_FONT_EXAMPLES")) return;
  const char* fonts = wxGetApp().GetBuiltInFontsDir();
  if (CorvanPreferences* prefs = getCorvanPreferences(); prefs && prefs->runway && fonts)
    runwaySetBaseDir(prefs->runway, fonts);
  // The thread reads this same record, so it may be cleared only after the running flag has been
  // tested above.
  memset(static_cast<void*>(&g_args), 0, sizeof g_args);
  snprintf(g_args.fonts, sizeof g_args.fonts, "%s", fonts ? fonts : "");
  // Taken here, on the starting thread, because the new thread attaches itself to this record.
  g_args.global = kvoGlobalGet();
  g_args.frame = this;
  g_args.running = &fontExamplesRunning_;
  g_args.stop = &fontExamplesStop_;
  g_args.done = &fontExamplesDone_;
  g_args.lock = fontExamplesLock_;
  getUserDataFolder(g_args.folder, sizeof g_args.folder);
  ipSetProgress(nullptr);
  // The PNG reader is registered here, on the user-interface thread.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  // A run that prints and ends shows no font list: the examples would be cut off at its end.
  if (!IsShown() || !g_args.folder[0] || wxGetApp().ShellPrinting()) return;
  // Set before the thread exists, so that a second call is turned away even if the thread has not
  // yet been scheduled. A failed creation takes it back, and as done stays false a later call may
  // try again.
  fontExamplesRunning_ = true;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, threadMain, &g_args) != 0) {
    KVO_SET_ERROR(16, "%s", "Thread 1");
    fontExamplesRunning_ = false;
    return;
  }
  // A detached thread cannot be joined; its end is seen through the flags and the lock.
  pthread_detach(thread);
  uiEventLog("font-examples started");
}

void startFontExamples(void) {
  if (CMainFrame* frame = GetMainFrame()) frame->StartFontExamples();
}
