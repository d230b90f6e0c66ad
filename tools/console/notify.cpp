// Desktop notifications through libnotify, when a session bus is there.
#include <libnotify/notify.h>

#include <cstdlib>

#include "commands.h"

namespace zk::console_tool {

bool Notify(const std::string& title, const std::string& body) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
  if (!notify_is_initted() && !notify_init("zelkoran-console")) return false;
  // Notification servers read the body as markup: the caller's text is not.
  gchar* escaped = g_markup_escape_text(body.c_str(), -1);
  NotifyNotification* n = notify_notification_new(title.c_str(), escaped, nullptr);
  g_free(escaped);
  notify_notification_set_urgency(n, NOTIFY_URGENCY_CRITICAL);
  bool shown = notify_notification_show(n, nullptr);
  g_object_unref(G_OBJECT(n));
  return shown;
}

}  // namespace zk::console_tool
