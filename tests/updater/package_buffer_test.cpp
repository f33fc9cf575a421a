// The package buffer on every system: one reservation of the whole bound,
// written in place as the download grows.
#include "updater/net/package_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace vidloom {
namespace {

TEST(PackageBuffer, grows_in_place_up_to_one_byte_past_its_bound) {
  constexpr std::size_t kMax = 5 * 1024 * 1024 + 3;
  auto buffer = PackageBuffer::reserve(kMax);
  ASSERT_TRUE(buffer) << buffer.error();
  const auto* const start = buffer->bytes().data();
  std::size_t written = 0;
  while (true) {
    auto room = buffer->room(10000);
    ASSERT_TRUE(room) << room.error();
    if (room->empty()) break;
    for (std::size_t i = 0; i < room->size(); ++i) (*room)[i] = static_cast<std::uint8_t>((written + i) % 251);
    buffer->grow(room->size());
    written += room->size();
  }
  EXPECT_EQ(buffer->size(), kMax + 1);
  EXPECT_EQ(buffer->bytes().data(), start);
  for (std::size_t i = 0; i < buffer->size(); i += 4099) ASSERT_EQ(buffer->bytes()[i], i % 251) << i;

  PackageBuffer moved = *std::move(buffer);
  EXPECT_EQ(moved.bytes().data(), start);
  EXPECT_EQ(moved.size(), kMax + 1);
}

}  // namespace
}  // namespace vidloom
