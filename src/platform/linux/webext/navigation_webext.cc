// The top frame's navigations, announced to the view before the engine asks for its
// decision.
//
// WebKitGTK's navigation-action decision carries no frame, so the top document says
// which address it is about to load. It hears the engine's own `navigate` event
// (script, forms, meta refresh, links, same-origin frames navigating the top: every
// http, https, data:, about: or blob: address, with the exact address the engine will
// request) and clicks on links (other schemes, and modified or middle clicks, which
// raise no `navigate` event). The listeners live in the page's own world, set up before
// any script of the page runs; the message goes out over the same connection as the
// engine's request for a decision, so it is there first. The way out is a native
// function held in the listeners' closure, out of the page's reach, and everything the
// listeners use is taken before the page can replace it. A page can still stop its own
// announcements or make false ones, as it could click its own links: a navigation not
// announced is judged later (its response, or the frames around it), and an address
// announced counts once, for two seconds.
#include <cstring>

#include "platform/linux/webext/navigation_protocol.h"
#include "platform/linux/webext/webext.h"

namespace {

namespace protocol = veluna::navigation_protocol;

constexpr const char* kWatcherFactory = R"JS(
(function (tell) {
  'use strict';
  var apply = Reflect.apply, getOwn = Object.getOwnPropertyDescriptor;
  function getter(proto, name) { var d = getOwn(proto, name); return d && d.get; }
  var addListener = EventTarget.prototype.addEventListener;
  var composedPath = Event.prototype.composedPath;
  var hasAttribute = Element.prototype.hasAttribute;
  var toLower = String.prototype.toLowerCase;
  // The link kinds, each with its own getters: a getter called on anything else throws.
  var links = [HTMLAnchorElement.prototype, HTMLAreaElement.prototype].map(function (p) {
    return { href: getter(p, 'href'), target: getter(p, 'target') };
  });
  function linkOf(el) {
    for (var i = 0; i < links.length; i++) {
      try {
        return { href: apply(links[i].href, el, []), target: apply(links[i].target, el, []) };
      } catch (e) {}
    }
    return null;
  }
  function linkClicked(e) {
    var path = apply(composedPath, e, []);
    for (var i = 0; i < path.length; i++) {
      var link = linkOf(path[i]);
      if (!link) continue;
      if (!link.href || apply(hasAttribute, path[i], ['download'])) return;
      var target = apply(toLower, link.target, []);
      if (target && target !== '_self' && target !== '_top' && target !== '_parent') return;
      tell(link.href);
      return;
    }
  }
  apply(addListener, window, ['click', linkClicked, true]);
  apply(addListener, window, ['auxclick', linkClicked, true]);
  var navigation = window.navigation;
  if (navigation && typeof NavigateEvent === 'function') {
    var destination = getter(NavigateEvent.prototype, 'destination');
    var url = getter(NavigationDestination.prototype, 'url');
    apply(addListener, navigation, ['navigate', function (e) {
      var d = apply(destination, e, []);
      if (d) tell(apply(url, d, []));
    }]);
  }
})
)JS";

struct Watcher {
  WebKitWebExtension* extension;
};

struct Teller {
  Watcher* watcher;
  guint64 page_id;
};

// tell(address), called by the listeners alone.
void on_tell(JSCValue* address, gpointer data) {
  auto* teller = static_cast<Teller*>(data);
  if (!jsc_value_is_string(address)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(teller->watcher->extension, teller->page_id);
  if (!page || !veluna_webext_is_shown(page, jsc_context_get_current())) return;
  gchar* text = jsc_value_to_string(address);
  const std::size_t size = std::strlen(text);
  if (size > 0 && size <= protocol::kMaxAddressBytes) {
    // No answer is asked for: the message goes out at once.
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(protocol::kMessageName, g_variant_new_string(text)), nullptr,
        nullptr, nullptr);
  }
  g_free(text);
}

void install(void* self, WebKitWebPage* page, JSCContext* context) {
  auto* watcher = static_cast<Watcher*>(self);
  JSCValue* factory = jsc_context_evaluate(context, kWatcherFactory, -1);
  JSCValue* tell = jsc_value_new_function(
      context, nullptr, G_CALLBACK(on_tell), new Teller{watcher, webkit_web_page_get_id(page)},
      [](gpointer p) { delete static_cast<Teller*>(p); }, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
  JSCValue* done = jsc_value_function_call(factory, JSC_TYPE_VALUE, tell, G_TYPE_NONE);
  if (done) g_object_unref(done);
  g_object_unref(tell);
  g_object_unref(factory);
}

}  // namespace

bool veluna_webext_navigation_init(WebKitWebExtension* extension, GVariant* data,
                                   VelunaWebextPart* part) {
  gboolean watch = FALSE;
  if (!g_variant_lookup(data, protocol::kWatchKey, "b", &watch) || !watch) return false;
  // Lives as long as the web process.
  *part = VelunaWebextPart{install, new Watcher{extension}};
  return true;
}
