// WebKitGTK loads the local scheme itself, so local pages have the base
// address as their origin.
#include "content/local_origin.hpp"

namespace vidloom {

std::string local_origin() {
  return local_base_address();
}

}  // namespace vidloom
