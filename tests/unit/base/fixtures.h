// Reference outputs made once by make_expected.js and committed beside the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace veluna::test {

inline nlohmann::json load_fixture(const std::string& name) {
  std::ifstream in(std::string(BASE_FIXTURES) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

}  // namespace veluna::test
