// The key peek (see keypeek.h) on GDK, the toolkit's own window-system layer: the display's
// pending events are fetched into a list (translated as for dispatch, so key presses carry
// their key values whatever input extension delivered them) and put back in the same order.
// GDK is loaded with the toolkit; its few entry points are found in the process by name (no
// development files of it are needed), and without them nothing is peeked.
#include "platform/ui/keypeek.h"

#include <dlfcn.h>

#include <vector>

namespace {

// GDK's event type of a key press and the key values (X key symbols) that matter.
constexpr int kGdkKeyPress = 8;
constexpr unsigned kKeyEscape = 0xff1b, kKeyLeft = 0xff51, kKeyRight = 0xff53, kKeyPadLeft = 0xff96,
                   kKeyPadRight = 0xff98;

struct Gdk {
  void* (*displayGetDefault)();
  void* (*displayGetEvent)(void* display);
  void (*displayPutEvent)(void* display, const void* event);
  void (*eventFree)(void* event);
  int (*eventGetEventType)(const void* event);
  int (*eventGetKeyval)(const void* event, unsigned* keyval);
  bool ok;
};

Gdk findGdk() {
  Gdk g{};
  g.displayGetDefault = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
  g.displayGetEvent = reinterpret_cast<void* (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_display_get_event"));
  g.displayPutEvent = reinterpret_cast<void (*)(void*, const void*)>(dlsym(RTLD_DEFAULT, "gdk_display_put_event"));
  g.eventFree = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "gdk_event_free"));
  g.eventGetEventType = reinterpret_cast<int (*)(const void*)>(dlsym(RTLD_DEFAULT, "gdk_event_get_event_type"));
  g.eventGetKeyval = reinterpret_cast<int (*)(const void*, unsigned*)>(dlsym(RTLD_DEFAULT, "gdk_event_get_keyval"));
  g.ok = g.displayGetDefault && g.displayGetEvent && g.displayPutEvent && g.eventFree && g.eventGetEventType &&
         g.eventGetKeyval;
  return g;
}

// Every event waiting on the default display, fetched in order (none without GDK or a
// display); each must be put back or freed.
std::vector<void*> pendingEvents(const Gdk& gdk, void** display) {
  std::vector<void*> events;
  *display = gdk.ok ? gdk.displayGetDefault() : nullptr;
  if (!*display) return events;
  for (void* e = gdk.displayGetEvent(*display); e; e = gdk.displayGetEvent(*display)) events.push_back(e);
  return events;
}

}  // namespace

int uiPeekNextKeyDown() {
  static const Gdk gdk = findGdk();  // the toolkit's own entry points do not change
  void* display = nullptr;
  std::vector<void*> events = pendingEvents(gdk, &display);
  int answer = UI_KEY_NONE;
  for (void* e : events) {
    unsigned key = 0;
    if (answer == UI_KEY_NONE && gdk.eventGetEventType(e) == kGdkKeyPress && gdk.eventGetKeyval(e, &key)) {
      answer = key == kKeyEscape                       ? UI_KEY_ESCAPE
               : key == kKeyLeft || key == kKeyPadLeft   ? UI_KEY_LEFT
               : key == kKeyRight || key == kKeyPadRight ? UI_KEY_RIGHT
                                                         : UI_KEY_OTHER;
    }
    gdk.displayPutEvent(display, e);  // a copy goes to the end of the queue
    gdk.eventFree(e);
  }
  return answer;
}

bool uiTakeEscapeKeyDown() {
  static const Gdk gdk = findGdk();
  void* display = nullptr;
  std::vector<void*> events = pendingEvents(gdk, &display);
  bool taken = false;
  for (void* e : events) {
    unsigned key = 0;
    if (!taken && gdk.eventGetEventType(e) == kGdkKeyPress && gdk.eventGetKeyval(e, &key) && key == kKeyEscape)
      taken = true;
    else
      gdk.displayPutEvent(display, e);
    gdk.eventFree(e);
  }
  return taken;
}
