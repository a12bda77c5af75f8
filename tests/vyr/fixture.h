// The test metalibs: tests/data/vyr/fixture.vmd, tests/data/vyr/values.vmd, and blocks built
// from descriptions held in the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metalib_builder.h"
#include "vyr/vyr_metalib.h"

// Builds `description`; the test fails when it does not build.
inline std::vector<uint8_t> build_block(const std::string& description) {
  vyr_builder::BuildResult r = vyr_builder::build_metalib(description);
  EXPECT_TRUE(r.ok) << r.error;
  return r.block;
}

// Builds tests/data/vyr/<file>; the test fails when it does not build.
inline std::vector<uint8_t> build_data_block(const char* file) {
  vyr_builder::BuildResult r = vyr_builder::build_metalib_file(std::string(VYR_TEST_DATA) + "/" + file);
  EXPECT_TRUE(r.ok) << r.error;
  return r.block;
}

inline const vyr_metalib* as_metalib(const std::vector<uint8_t>& block) {
  return reinterpret_cast<const vyr_metalib*>(block.data());
}

// The meta `name` of `lib`; the test fails when there is none.
inline const vyr_meta* meta_of(const vyr_metalib* lib, const char* name) {
  const vyr_meta* meta = vyr_find_meta_by_name(lib, name);
  EXPECT_NE(meta, nullptr) << name;
  return meta;
}

inline const vyr_metalib* fixture_metalib() {
  static const std::vector<uint8_t> block = build_data_block("fixture.vmd");
  return as_metalib(block);
}

inline const vyr_meta* fixture_meta(const char* name) { return meta_of(fixture_metalib(), name); }

inline const vyr_metalib* values_metalib() {
  static const std::vector<uint8_t> block = build_data_block("values.vmd");
  return as_metalib(block);
}

inline const vyr_meta* values_meta(const char* name) { return meta_of(values_metalib(), name); }

inline const vyr_entry* values_entry(const char* meta, const char* entry) {
  const vyr_entry* e = vyr_find_entry_by_name(values_meta(meta), entry);
  EXPECT_NE(e, nullptr) << meta << "." << entry;
  return e;
}

// A chain of `levels` structs, Deep1 holding an int and each DeepN holding
// Deep(N-1); the outermost is named "Deep<levels>".
inline std::string deep_description(int levels) {
  std::string text = "metalib deep version=1\nstruct Deep1 version=1\n  entry V int\nend\n";
  for (int i = 2; i <= levels; ++i) {
    text += "struct Deep" + std::to_string(i) + " version=1\n  entry C Deep" + std::to_string(i - 1) +
            "\n  entry W smallint\nend\n";
  }
  return text;
}
