/*
 * Sleeps or waits once without serving messages, reporting a failed wait as WAIT_TIMEOUT.
 */
#include "tests/support/message_wait.h"

DWORD WaitServingMessages(HANDLE hObject, DWORD dwMs) {
  if (hObject == NULL) {
    Sleep(dwMs);
    return WAIT_TIMEOUT;
  }
  return WaitForSingleObject(hObject, dwMs) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
