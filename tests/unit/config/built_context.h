// One application context for a whole test binary, built the way start-up builds it.
#pragma once

#include <gtest/gtest.h>

#include "config/context.h"

namespace veluna {

inline const AppContext& built_context() {
  static const AppContext ctx = [] {
    Result<AppContext> r = create_app_context();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text);
    return std::move(r).value();
  }();
  return ctx;
}

}  // namespace veluna
