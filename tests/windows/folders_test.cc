// The per-user folders and environment variables on Windows.
#include <windows.h>

#include <filesystem>

#include "check.h"
#include "platform/folders.h"

using namespace veluna;

int wmain() {
  auto config = user_config_folder();
  auto data = user_data_folder();
  auto temp = temp_folder();
  // All three must resolve, and each one must be an absolute path to an existing folder.
  CHECK(config.ok() && data.ok() && temp.ok());
  if (config && data && temp) {
    std::printf("roaming: %ls\nlocal: %ls\ntemp: %ls\n", config->c_str(), data->c_str(), temp->c_str());
    for (const auto* p : {&*config, &*data, &*temp}) {
      CHECK(p->is_absolute());
      CHECK(std::filesystem::is_directory(*p));
    }
    // Roaming configuration and local data must be distinct folders.
    CHECK(*config != *data);
    // An app's folder is its base folder joined with the identifier as given.
    auto app = shell_config_folder("com.harvane.wrel");
    CHECK(app.ok() && *app == *config / L"com.harvane.wrel");
    auto web = shell_data_folder("com.harvane.wrel");
    CHECK(web.ok() && *web == *data / L"com.harvane.wrel");
  }

  struct Case {
    const wchar_t* value;  // nullptr: unset
    std::optional<std::string> read;
  };
  // An empty value reads as present but empty, unlike an unset variable, which reads as nullopt;
  // the Korean path must come back as its UTF-8 bytes.
  const Case cases[] = {
      {L"https://desk.example/x", std::string("https://desk.example/x")},
      {L"C:\\사용자\\프로필", std::string("C:\\\xEC\x82\xAC\xEC\x9A\xA9\xEC\x9E\x90\\\xED\x94\x84\xEB\xA1\x9C\xED\x95\x84")},
      {L"", std::string()},
      {nullptr, std::nullopt},
      {L"bad\xD800surrogate", std::nullopt},  // not valid Unicode: read as absent
  };
  for (const auto& c : cases) {
    // Passing nullptr deletes the variable, so that case tests an unset name.
    SetEnvironmentVariableW(L"VELUNA_TEST_VALUE", c.value);
    CHECK(env_read("VELUNA_TEST_VALUE") == c.read);
  }
  // A 1000-character value must come back whole, with no truncation.
  std::wstring long_value(1000, L'x');
  SetEnvironmentVariableW(L"VELUNA_TEST_VALUE", long_value.c_str());
  CHECK(env_read("VELUNA_TEST_VALUE") == std::optional<std::string>(std::string(1000, 'x')));

  // The MSI installer is started through msiexec below SYSTEMROOT.
  auto root = env_read("SYSTEMROOT");
  CHECK(root.has_value());
  if (root) CHECK(std::filesystem::exists(std::filesystem::path(*root) / L"System32" / L"msiexec.exe"));
  return wintest::finish("folders");
}
