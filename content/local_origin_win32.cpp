// WebView2 cannot navigate to a custom scheme: local pages are shown, and have
// their origin, under the base address's https form.
#include "content/local_origin.hpp"

namespace vidloom {

std::string local_origin() {
  return to_windows_navigation_address(local_base_address());
}

}  // namespace vidloom
