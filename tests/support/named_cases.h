// Tables of cases for parameterised tests: a case that has a `name` is shown
// by that name in failure messages and test lists.
#pragma once

#include <cctype>
#include <concepts>
#include <ostream>
#include <string>

namespace testsupport {

// Failure messages print such a case as its name. A test file makes it
// visible next to its case type: `using testsupport::PrintTo;`.
template <class Case>
  requires requires(const Case& c) {
    { c.name } -> std::convertible_to<const char*>;
  }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The test's name from the case's name: letters and digits kept, every other
// character "_". For INSTANTIATE_TEST_SUITE_P.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
  }
};

}  // namespace testsupport
