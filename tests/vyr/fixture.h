// The test metalib built from tests/data/vyr/fixture.vmd.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metalib_builder.h"
#include "vyr/vyr_metalib.h"

inline const vyr_metalib* fixture_metalib() {
    static const std::vector<uint8_t> block = [] {
        vyr_builder::BuildResult r = vyr_builder::build_metalib_file(std::string(VYR_TEST_DATA) + "/fixture.vmd");
        EXPECT_TRUE(r.ok) << r.error;
        return r.block;
    }();
    return reinterpret_cast<const vyr_metalib*>(block.data());
}

inline const vyr_meta* fixture_meta(const char* name) {
    const vyr_meta* meta = vyr_find_meta_by_name(fixture_metalib(), name);
    EXPECT_NE(meta, nullptr) << name;
    return meta;
}
