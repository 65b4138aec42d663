#pragma once
// Checks a component's method and property rows against its name tables:
// numbers run 0..n-1 in order and each row's English name is the string
// the host will look up for that number.
#include <gtest/gtest.h>

#include "addin/component_base.h"
#include "common/utf.h"

namespace pcsc1c::testing {

template <class Component>
void ExpectRowsMatchNames() {
  const ComponentInfo& info = Component::kInfo;
  const std::string name = Utf16ToUtf8(info.extensionName);
  ASSERT_EQ(Component::kMethods.size(), static_cast<std::size_t>(info.methods.count)) << name;
  for (std::size_t k = 0; k < Component::kMethods.size(); ++k) {
    const auto& row = Component::kMethods[k];
    EXPECT_EQ(row.number, static_cast<std::int32_t>(k)) << name;
    EXPECT_EQ(std::u16string_view(row.english), info.methods.Name(row.number, 0))
        << name << " method " << k;
    EXPECT_NE(row.handler, nullptr) << name << " method " << k;
    EXPECT_GE(row.params, 0);
  }
  if constexpr (requires { Component::kProps; }) {
    ASSERT_EQ(Component::kProps.size(), static_cast<std::size_t>(info.props.count)) << name;
    for (std::size_t k = 0; k < Component::kProps.size(); ++k) {
      const auto& row = Component::kProps[k];
      EXPECT_EQ(row.number, static_cast<std::int32_t>(k)) << name;
      EXPECT_EQ(std::u16string_view(row.english), info.props.Name(row.number, 0))
          << name << " property " << k;
    }
  } else {
    EXPECT_EQ(info.props.count, 0) << name;
  }
}

}  // namespace pcsc1c::testing
