/*
 * Alternates between draining the calling thread's message queue and blocking until the object, a
 * new message or the deadline wakes it.
 */
#include "tests/support/message_wait.h"

namespace {

void ServeQueuedMessages() {
  MSG msg;
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

DWORD WaitServingMessages(HANDLE hObject, DWORD dwMs) {
  const ULONGLONG ullEnd = GetTickCount64() + dwMs;
  const DWORD cObjects = hObject != NULL ? 1 : 0;
  for (;;) {
    ServeQueuedMessages();
    // Checked before the clock, so even with dwMs 0 queued messages are served once and a
    // signalled object wins.
    if (hObject != NULL && WaitForSingleObject(hObject, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    const ULONGLONG ullNow = GetTickCount64();
    if (ullNow >= ullEnd) return WAIT_TIMEOUT;
    // Wakes for the object or for any message that arrives; the loop serves it.
    MsgWaitForMultipleObjects(cObjects, cObjects != 0 ? &hObject : NULL, FALSE,
                              static_cast<DWORD>(ullEnd - ullNow), QS_ALLINPUT);
  }
}
