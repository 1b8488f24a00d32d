// How volumes are named without a Shell, run on the host.
#include "platform/uefi/volume_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool number_of(const std::u16string& name, size_t* number) {
  return volume_number(reinterpret_cast<const uint16_t*>(name.data()), name.size(), number);
}

TEST(VolumeNames, ReadsFsNamesInAnyCase) {
  const std::pair<std::u16string, size_t> good[] = {
      {u"fs0:", 0}, {u"FS1:", 1}, {u"Fs12:", 12}, {u"fS9999:", 9999}};
  for (const auto& [name, expected] : good) {
    size_t number = 99;
    EXPECT_TRUE(number_of(name, &number));
    EXPECT_EQ(number, expected);
  }
  for (const std::u16string name : {u"fs:", u"fs01:", u"fs1", u"fs1:x", u"fsa:", u"data:", u"blk0:",
                                    u"fs99999:", u"f0:", u"fs-1:"}) {
    size_t number = 99;
    EXPECT_FALSE(number_of(name, &number)) << std::string(name.begin(), name.end());
  }
}

std::vector<size_t> order_of(const std::vector<std::u16string>& texts) {
  std::vector<const uint16_t*> pointers;
  for (const auto& text : texts)
    pointers.push_back(reinterpret_cast<const uint16_t*>(text.c_str()));
  std::vector<size_t> order(texts.size(), 99);
  order_by_text(pointers.data(), pointers.size(), order.data());
  return order;
}

TEST(VolumeNames, OrdersByDevicePathText) {
  // As the firmware lists handles, not in the order they are named.
  EXPECT_EQ(order_of({u"PciRoot(0)/Pci(0x3,0x0)", u"PciRoot(0)/Pci(0x2,0x0)/HD(1,GPT)",
                      u"PciRoot(0)/Pci(0x2,0x0)", u"PciRoot(0)/Pci(0x1F,0x2)/Sata(0x0)"}),
            (std::vector<size_t>{3, 2, 1, 0}));
  // Equal texts keep their places; a text sorts before the longer ones it begins.
  EXPECT_EQ(order_of({u"B", u"A", u"B", u"AB", u"A"}), (std::vector<size_t>{1, 4, 3, 0, 2}));
  EXPECT_EQ(order_of({}), std::vector<size_t>{});
}

}  // namespace
