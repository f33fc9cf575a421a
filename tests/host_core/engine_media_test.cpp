/*
 * Checks how the graphics devices of a machine lead to a verdict, GPU or software only, and what
 * the verdict changes: how the engine paints and which decoder ranks GStreamer is given. Detection
 * looks at a temporary folder in place of /dev, and variables come from a map, so the results do
 * not depend on the machine that runs the tests. The painting and media tests take the verdict as
 * an input and need no devices.
 */
#include "host/engine_media.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace vidloom {
namespace {

// Owns its map, and tells an unset variable (nullopt) from an empty one (""), which rows below
// rely on.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// A stand-in /dev: dri/ with the given nodes, and nvidiactl when asked.
class DeviceFolder : public ::testing::Test {
 protected:
  // The test's name is part of the path, so tests of this fixture do not share nodes. The folder
  // is cleared first in case an earlier run ended before its TearDown.
  void SetUp() override {
    m_root = std::filesystem::path(::testing::TempDir()) /
             ("engine-media-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
  }
  void TearDown() override { std::filesystem::remove_all(m_root); }

  // With no nodes the dri folder is not made at all, so an empty list stands for a machine without
  // /dev/dri. The nodes are ordinary files, so detection must not depend on opening a real device.
  // Both paths are returned whether or not they exist.
  GraphicsDevices devices(std::initializer_list<const char*> dri_nodes, bool nvidia = false) const {
    if (dri_nodes.size() != 0) std::filesystem::create_directories(m_root / "dri");
    for (const char* node : dri_nodes) std::ofstream(m_root / "dri" / node).put('\0');
    if (nvidia) std::ofstream(m_root / "nvidiactl").put('\0');
    return {m_root / "dri", m_root / "nvidiactl"};
  }

  std::filesystem::path m_root;
};

TEST_F(DeviceFolder, SoftwareOnlyWithoutARenderNodeOrNvidiaDriver) {
  EXPECT_EQ(detect_graphics(environment({}), devices({})), Graphics::software_only);
}

TEST_F(DeviceFolder, ACardWithoutRenderNodeIsNoGpu) {
  // A display-only device (simpledrm, a virtual console) gives card0 and no render node.
  EXPECT_EQ(detect_graphics(environment({}), devices({"card0"})), Graphics::software_only);
}

TEST_F(DeviceFolder, ARenderNodeIsAGpu) {
  EXPECT_EQ(detect_graphics(environment({}), devices({"card0", "renderD128"})), Graphics::gpu);
}

// The control node alone is enough, with no dri folder beside it.
TEST_F(DeviceFolder, TheNvidiaDriverIsAGpu) {
  EXPECT_EQ(detect_graphics(environment({}), devices({}, true)), Graphics::gpu);
}

// The render node is the same for each value, so only the variable can change the verdict. The
// accepted words include "TRUE" in capitals; "0", "false" and an empty value leave the decision to
// the devices.
TEST_F(DeviceFolder, MesaToldToRenderInSoftwareOverridesTheDevices) {
  const auto gpu = devices({"renderD128"});
  for (const char* value : {"1", "true", "TRUE", "yes", "y"}) {
    EXPECT_EQ(detect_graphics(environment({{"LIBGL_ALWAYS_SOFTWARE", value}}), gpu), Graphics::software_only) << value;
  }
  for (const char* value : {"0", "false", ""}) {
    EXPECT_EQ(detect_graphics(environment({{"LIBGL_ALWAYS_SOFTWARE", value}}), gpu), Graphics::gpu) << value;
  }
}

// The forcing variable wins over the missing GPU: software_only with WEBKIT_FORCE_COMPOSITING_MODE
// at "1" is still composited.
TEST(EnginePainting, OnTheCpuOnlyWithoutAGpuAndUnlessCompositingIsForced) {
  EXPECT_EQ(engine_painting(Graphics::software_only, environment({})), Painting::cpu);
  EXPECT_EQ(engine_painting(Graphics::gpu, environment({})), Painting::composited);
  EXPECT_EQ(engine_painting(Graphics::software_only, environment({{"WEBKIT_FORCE_COMPOSITING_MODE", "1"}})),
            Painting::composited);
}

// One row: the verdict, the user's variables and the settings to add; an empty list means the
// environment is left alone.
struct MediaCase {
  const char* name;
  Graphics graphics;
  std::map<std::string, std::string> variables;
  std::vector<EnvironmentSetting> expected;
};

// The program's entry goes before the user's, since a later entry for the same feature overrides
// an earlier one: "vp9dec:MAX,pulsesink:NONE" becomes "avdec_vp9:257,vp9dec:MAX,pulsesink:NONE".
// An empty variable counts as unset, so no comma is left at the end.
TEST(MediaEnvironment, PrefersFfmpegsVp9DecoderOnlyWithoutAGpu) {
  const MediaCase cases[] = {
      {"a GPU keeps the defaults", Graphics::gpu, {}, {}},
      {"a GPU leaves the user's ranks alone", Graphics::gpu, {{"GST_PLUGIN_FEATURE_RANK", "vp9dec:MAX"}}, {}},
      {"no GPU", Graphics::software_only, {}, {{"GST_PLUGIN_FEATURE_RANK", "avdec_vp9:257"}}},
      {"no GPU, the user's ranks come last and win",
       Graphics::software_only,
       {{"GST_PLUGIN_FEATURE_RANK", "vp9dec:MAX,pulsesink:NONE"}},
       {{"GST_PLUGIN_FEATURE_RANK", "avdec_vp9:257,vp9dec:MAX,pulsesink:NONE"}}},
      {"no GPU, an empty variable",
       Graphics::software_only,
       {{"GST_PLUGIN_FEATURE_RANK", ""}},
       {{"GST_PLUGIN_FEATURE_RANK", "avdec_vp9:257"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(media_environment(c.graphics, environment(c.variables)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vidloom
