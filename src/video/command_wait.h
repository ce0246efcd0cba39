#pragma once
// Waiting for the media service without freezing the windows. While a media command waits, the
// UI thread goes on painting and answering the window system and the accessibility bus: every
// event but user input is processed. Input that comes meanwhile stays queued and is delivered,
// in order, once the command is done; nothing the user does is lost or acted on half way.
//
// What the processed events could start themselves (a timer's tick, a step posted by a held
// key, a dropped file) must not run a second media command inside the first one's wait: such
// work asks whenIdle() to run it once the wait is over.
#include <QObject>
#include <functional>

namespace command_wait {

// A media command is waiting on this (the UI) thread.
bool active();

// Runs `job` at once when no command waits and no work put off is left; otherwise from the
// event loop once no wait is open, not inside a later wait of the same command (and dropped
// if `context` is gone by then). Jobs keep their order. UI thread only.
void whenIdle(QObject* context, std::function<void()> job);

// Waits until `done()` holds or `timeoutMs` has passed; true when done. `done()` is checked at
// least every `checkMs` and after every event processed. Without a running application, or off
// the UI thread, the caller must wait its own way: canProcessEvents() says which.
bool until(const std::function<bool()>& done, int timeoutMs, int checkMs = 10);
bool canProcessEvents();

// A wait has ended since the last call: input may wait in the queue (the event loop is woken
// for it). A modal box opened now would block the windows that input is for, and Qt drops input
// to blocked windows: it is to be delivered first.
bool takeInputHeldBack();

// After this long a wait shows the busy pointer, until it ends.
constexpr int kBusyPointerAfterMs = 300;

}  // namespace command_wait
