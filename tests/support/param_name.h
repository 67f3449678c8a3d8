// Names parameterised test cases after their table rows: every row struct has a pszName.
//     INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, testing::ValuesIn(kCases), NameFromParam());
#pragma once

#include <gtest/gtest.h>

#include <string>

struct NameFromParam {
  template <class Param>
  std::string operator()(const testing::TestParamInfo<Param>& info) const {
    return info.param.pszName;
  }
};
