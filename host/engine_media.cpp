/*
 * Works out from environment variables and device nodes whether a GPU stands behind GL, then turns
 * that answer into a painting mode and a decoder ranking. The later two functions take the
 * Graphics value as an argument, so detection comes first. Nothing here sets a variable: the
 * caller gets the settings back to apply.
 */
#include "host/engine_media.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

namespace vidloom {
namespace {

// One above libvpx's vp9dec (GStreamer's PRIMARY, 256). The variable takes a
// number or a rank's name, not a sum of them.
constexpr std::string_view kSoftwareDecoderRanks = "avdec_vp9:257";

bool is_true_flag(std::string value) {
  std::ranges::transform(value, value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "1" || value == "true" || value == "yes" || value == "y";
}

}  // namespace

Graphics detect_graphics(const EnvironmentLookup& environment, const GraphicsDevices& devices) {
  if (auto forced = environment("LIBGL_ALWAYS_SOFTWARE"); forced && is_true_flag(*forced)) {
    return Graphics::software_only;
  }
  std::error_code error;
  // A missing or unreadable folder sets the error instead of throwing; the loop is then skipped
  // and the NVIDIA node decides.
  for (std::filesystem::directory_iterator node(devices.render_nodes, error), end; !error && node != end;
       node.increment(error)) {
    if (node->path().filename().string().starts_with("renderD")) return Graphics::gpu;
  }
  return std::filesystem::exists(devices.nvidia_control, error) ? Graphics::gpu : Graphics::software_only;
}

Painting engine_painting(Graphics graphics, const EnvironmentLookup& environment) {
  // Being set is enough here: the variable's value is not looked at.
  if (graphics == Graphics::gpu || environment("WEBKIT_FORCE_COMPOSITING_MODE")) return Painting::composited;
  return Painting::cpu;
}

std::vector<EnvironmentSetting> media_environment(Graphics graphics, const EnvironmentLookup& environment) {
  if (graphics == Graphics::gpu) return {};
  std::string ranks(kSoftwareDecoderRanks);
  // A user's "vp9dec:300" gives "avdec_vp9:257,vp9dec:300"; an empty value is skipped, so no comma
  // is left dangling.
  if (auto own = environment("GST_PLUGIN_FEATURE_RANK"); own && !own->empty()) ranks += "," + *own;
  return {{.name = "GST_PLUGIN_FEATURE_RANK", .value = std::move(ranks)}};
}

}  // namespace vidloom
