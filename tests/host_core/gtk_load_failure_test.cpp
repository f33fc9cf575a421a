// The engine's errors for failed top-level loads, as the GTK backend reports
// them to the core: cancellations and the engine's own refusals are no
// failure to show, addresses it cannot show and network failures keep their kind.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "host/gtk/gobject_ptr.hpp"
#include "host/gtk/gtk_engine.hpp"

namespace vidloom {
namespace {

// Builds one GError per row and checks the kind it is mapped to, so a code moved to another kind
// shows up under its row's name.
TEST(GtkLoadFailure, EachEngineErrorHasItsKind) {
  // A code means something only within its domain, as two domains may use the same number, so both
  // are needed to pick the kind.
  struct Case {
    const char* name;
    GQuark domain;
    int code;
    LoadFailure expected;
  };
  // One domain can spread over several kinds. Within WEBKIT_POLICY_ERROR an interrupted load is
  // cancelled, an address that cannot be shown is unsupported_address, and a MIME type or a
  // restricted port is refused_by_engine. A resolver that finds no such name gives
  // name_not_resolved, while its temporary failure gives no_network. The last two rows are known
  // codes without a kind of their own, and they fall to other.
  const Case cases[] = {
      {"cancelled by a newer load", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadFailure::cancelled},
      {"interrupted by a policy change (a download)", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadFailure::cancelled},
      {"cancelled input", G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadFailure::cancelled},
      {"type that cannot be shown", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE,
       LoadFailure::refused_by_engine},
      {"restricted port", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT,
       LoadFailure::refused_by_engine},
      {"unknown scheme", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadFailure::unsupported_address},
      {"an address it cannot show (view-source:, another program's scheme)", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadFailure::unsupported_address},
      {"the proxy refused", G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, LoadFailure::proxy_failed},
      {"the proxy wants a password", G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, LoadFailure::proxy_failed},
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::connection_refused},
      {"host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, LoadFailure::name_not_resolved},
      {"name not found", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::name_not_resolved},
      {"no name server answers", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::no_network},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::no_network},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::no_network},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, LoadFailure::timed_out},
      {"bad certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::secure_connection},
      {"transport", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadFailure::other},
      {"broken pipe", G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, LoadFailure::other},
  };
  for (const auto& c : cases) {
    // The row's name serves as the error message, so the mapping cannot rest on the engine's
    // wording. The pointer frees the error at the end of each round.
    GErrorPtr error(g_error_new_literal(c.domain, c.code, c.name));
    EXPECT_EQ(load_failure_of(error.get()), c.expected) << c.name;
  }
  // A missing error must be handled before its domain is read, and it counts as other.
  EXPECT_EQ(load_failure_of(nullptr), LoadFailure::other);
}

}  // namespace
}  // namespace vidloom
