// What the engine is told about this machine's graphics before it starts its
// web process: whether GL here can only be Mesa's software rasteriser, and
// from that how the engine paints and which video decoders it prefers.
//
//   const auto environment = process_environment();
//   const Graphics graphics = detect_graphics(environment);
//   for (const auto& setting : media_environment(graphics, environment)) set(setting.name, setting.value);
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/browsing_data_folder.hpp"

namespace vidloom {

enum class Graphics { gpu, software_only };

// Where the device nodes of a GPU show: DRM render nodes, NVIDIA's driver.
struct GraphicsDevices {
  std::filesystem::path render_nodes = "/dev/dri";
  std::filesystem::path nvidia_control = "/dev/nvidiactl";
};

// Software only when there is no render node ("renderD*") and no NVIDIA
// driver, or when Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE).
[[nodiscard]] Graphics detect_graphics(const EnvironmentLookup& environment, const GraphicsDevices& devices = {});

enum class Painting { composited, cpu };

// On the software rasteriser the engine paints on the CPU: composited, every
// frame would go through the rasteriser at several times the cost. The
// engine's own WEBKIT_FORCE_COMPOSITING_MODE keeps compositing on.
[[nodiscard]] Painting engine_painting(Graphics graphics, const EnvironmentLookup& environment);

struct EnvironmentSetting {
  std::string name;
  std::string value;
  bool operator==(const EnvironmentSetting&) const = default;
};

// Environment variables for the engine's media framework, set before the
// web process starts (it inherits them). Without a GPU, VP9 is decoded by
// FFmpeg's decoder (avdec_vp9), which takes less CPU than libvpx's vp9dec:
// it is ranked just above it. Where a GPU exists nothing changes, so its
// hardware decoders keep their place. Ranks the user set in
// GST_PLUGIN_FEATURE_RANK come after ours and so win.
[[nodiscard]] std::vector<EnvironmentSetting> media_environment(Graphics graphics,
                                                                const EnvironmentLookup& environment);

}  // namespace vidloom
