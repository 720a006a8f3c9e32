// Entry point of the shell's module in the web process.
#include "platform/linux/webext/webext.h"

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
  auto* dictionary = const_cast<GVariant*>(data);
  if (!dictionary || !g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) return;
  veluna_webext_bridge_init(extension, dictionary);
}
