/*
 * Translates what WebView2 reports into the core's terms: a navigation's error status becomes a
 * kind of load failure, and a virtual key with its modifiers becomes a key press. The history keys
 * get a test of their own, because the key translation turns them into `other`, where they can't
 * be told apart. Results depend on the arguments alone, so no state is shared and calls may come
 * in any order.
 */
#include "host/win32/webview2_events.hpp"

namespace vidloom::win32 {

LoadFailure load_failure_of(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return LoadFailure::secure_connection;
    // The machine has no way to the server, or its connection went away.
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return LoadFailure::no_network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return LoadFailure::name_not_resolved;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return LoadFailure::connection_refused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return LoadFailure::timed_out;
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return LoadFailure::cancelled;
    // The server answered and wants credentials: the engine's own prompt or page stays.
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED:
      return LoadFailure::refused_by_engine;
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN:
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
      return LoadFailure::other;
  }
  // Reached by a status without a case above, such as one a newer runtime adds; it still counts as
  // a failure.
  return LoadFailure::other;
}

KeyPress key_press_of(UINT virtual_key, KeyModifiers modifiers) {
  ShortcutKey key = ShortcutKey::other;
  switch (virtual_key) {
    case VK_F3:
      key = ShortcutKey::f3;
      break;
    case VK_F5:
      key = ShortcutKey::f5;
      break;
    case VK_F7:
      key = ShortcutKey::f7;
      break;
    case VK_F11:
      key = ShortcutKey::f11;
      break;
    // Virtual-key codes of letters equal their capital ASCII letters, whether or not Shift is
    // down: Ctrl+F arrives as 0x46 with `ctrl` set and gives `f` with `ctrl`.
    case 'F':
      key = ShortcutKey::f;
      break;
    case 'G':
      key = ShortcutKey::g;
      break;
    case 'P':
      key = ShortcutKey::p;
      break;
    case 'R':
      key = ShortcutKey::r;
      break;
    default:
      break;
  }
  return KeyPress{.key = key, .ctrl = modifiers.ctrl, .shift = modifiers.shift, .alt = modifiers.alt};
}

bool is_history_key(UINT virtual_key, KeyModifiers modifiers) {
  // Ctrl or Shift makes it a different shortcut, so Ctrl+Alt+Left is not a history key.
  if (modifiers.ctrl || modifiers.shift) return false;
  if (virtual_key == VK_LEFT || virtual_key == VK_RIGHT) return modifiers.alt;
  // The dedicated keys count only without Alt, the arrows only with it: Alt+Left is true, Left
  // alone and Alt+Back are false.
  return !modifiers.alt && (virtual_key == VK_BROWSER_BACK || virtual_key == VK_BROWSER_FORWARD);
}

}  // namespace vidloom::win32
