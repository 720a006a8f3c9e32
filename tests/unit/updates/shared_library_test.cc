/*
 * Checks that SharedLibrary names the missing library or symbol in its errors, and that a bound
 * symbol can be called, using the curl library whose soname the build supplies.
 */
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

#include "platform/shared_library.h"

namespace veluna {
namespace {

TEST(SharedLibrary, MissingLibraryAndSymbolAreNamedInTheError) {
  auto missing = SharedLibrary::open("libveluna-no-such-library.so.1");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text.find("cannot load libveluna-no-such-library.so.1: "),
            std::string::npos)
      << missing.error().text;

  auto curl = SharedLibrary::open(VELUNA_CURL_SONAME);
  ASSERT_TRUE(curl.ok()) << curl.error().text;
  // bind fills this pointer on success; its type fixes the signature of the symbol.
  decltype(&::curl_version) version = nullptr;
  auto absent = curl->bind(version, "curl_no_such_function");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().text.find(std::string("cannot find curl_no_such_function in ") +
                                     VELUNA_CURL_SONAME),
            std::string::npos)
      << absent.error().text;

  ASSERT_TRUE(curl->bind(version, "curl_version").ok());
  // The bound function works: curl's version text starts with libcurl/.
  EXPECT_EQ(std::string(version()).rfind("libcurl/", 0), 0u) << version();
}

}  // namespace
}  // namespace veluna
