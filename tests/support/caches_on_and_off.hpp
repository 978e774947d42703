#pragma once

// A test that runs once with caches on and once with them off, and leaves them on: both ways
// must give the same answers.

#include "core/cache_switch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qel::testing {

class CachesOnAndOff : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { set_caching_enabled(GetParam()); }
    void TearDown() override { set_caching_enabled(true); }
};

// Names the two runs "On" and "Off".
inline std::string caches_run_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "On" : "Off";
}

} // namespace qel::testing
