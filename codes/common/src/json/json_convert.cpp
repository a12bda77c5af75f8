#include "json/json_convert.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace base {
namespace {

// atoi rules without atoi's undefined behaviour on overflow: blanks, sign, digits; the result
// saturates at the bounds of int64 and the caller clamps further.
int64_t LeadingDecimal(const char* p) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  uint64_t magnitude = 0;
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const auto digit = static_cast<uint64_t>(*p - '0');
    if (magnitude > (kLimit - digit) / 10) {
      magnitude = kLimit;  // saturated; the remaining digits change nothing
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    return magnitude == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  }
  return magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
}

int32_t ClampToInt32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

const char* StringOf(const Json::Value& value, std::string& holder) {
  // Json strings may hold NULs; the C conversions stop at the first, as they would on the
  // original text.
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return "";
  holder.assign(begin, end);
  return holder.c_str();
}

bool InInt32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

int32_t NumberAsInt32(const Json::Value& value) {
  switch (value.type()) {
    case Json::booleanValue: return value.asBool() ? 1 : 0;
    case Json::intValue: {
      const int64_t v = value.asLargestInt();
      return InInt32(v) ? static_cast<int32_t>(v) : 0;
    }
    case Json::uintValue: {
      const uint64_t v = value.asLargestUInt();
      return v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(v) : 0;
    }
    case Json::realValue: {
      const double d = std::trunc(value.asDouble());
      if (!(d >= -2147483648.0 && d <= 2147483647.0)) return 0;  // also NaN
      return static_cast<int32_t>(d);
    }
    default: return 0;  // null, arrays, objects
  }
}

Json::Value& AsArray(Json::Value& value) {
  if (!value.isNull() && !value.isArray()) value = Json::Value();
  return value;
}

}  // namespace

int64_t JsonNumberAsInt64(const Json::Value& value) {
  switch (value.type()) {
    case Json::booleanValue: return value.asBool() ? 1 : 0;
    case Json::intValue: return value.asLargestInt();
    case Json::uintValue: {
      const uint64_t v = value.asLargestUInt();
      return v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(v) : 0;
    }
    case Json::realValue: {
      const double d = std::trunc(value.asDouble());
      // 2^63 is exactly representable; anything from it upward does not fit.
      if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
      return static_cast<int64_t>(d);
    }
    default: return 0;
  }
}

void JsonGetInt(const Json::Value& value, int32_t& field) {
  if (value.isString()) {
    std::string holder;
    field = ClampToInt32(LeadingDecimal(StringOf(value, holder)));
    return;
  }
  field = NumberAsInt32(value);
}

void JsonGetUInt(const Json::Value& value, uint32_t& field) {
  int32_t v = 0;
  JsonGetInt(value, v);
  field = static_cast<uint32_t>(v);
}

void JsonSetInt(int32_t field, Json::Value& value) { value = Json::Value(static_cast<Json::Int>(field)); }

void JsonSetUInt(uint32_t field, Json::Value& value) {
  value = Json::Value(static_cast<Json::Int>(static_cast<int32_t>(field)));
}

void JsonGetString(const Json::Value& value, std::string& field) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) {
        field.assign(begin, end);
      } else {
        field.clear();
      }
      return;
    }
    case Json::intValue:
      if (InInt32(value.asLargestInt())) {
        field = std::to_string(value.asLargestInt());
        return;
      }
      break;
    case Json::uintValue:
      if (value.asLargestUInt() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        field = std::to_string(value.asLargestUInt());
        return;
      }
      break;
    default: break;
  }
  field.clear();
}

void JsonSetString(const std::string& field, Json::Value& value) { value = Json::Value(field); }

void JsonGetIntVector(const Json::Value& value, std::vector<int32_t>& field) {
  if (!value.isArray()) return;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    int32_t element = 0;
    JsonGetInt(value[i], element);
    field.push_back(element);
  }
}

void JsonSetIntVector(const std::vector<int32_t>& field, Json::Value& value) {
  Json::Value& array = AsArray(value);
  for (int32_t element : field) array.append(Json::Value(static_cast<Json::Int>(element)));
}

void JsonGetStringVector(const Json::Value& value, std::vector<std::string>& field) {
  if (!value.isArray()) return;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    std::string element;
    JsonGetString(value[i], element);
    field.push_back(std::move(element));
  }
}

void JsonSetStringVector(const std::vector<std::string>& field, Json::Value& value) {
  Json::Value& array = AsArray(value);
  for (const std::string& element : field) array.append(Json::Value(element));
}

void JsonGetStringVectorVector(const Json::Value& value, std::vector<std::vector<std::string>>& field) {
  if (!value.isArray()) return;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    std::vector<std::string> inner;
    JsonGetStringVector(value[i], inner);
    field.push_back(std::move(inner));
  }
}

void JsonSetStringVectorVector(const std::vector<std::vector<std::string>>& field, Json::Value& value) {
  Json::Value& array = AsArray(value);
  for (const auto& inner : field) {
    Json::Value element;  // stays null for an empty inner list
    JsonSetStringVector(inner, element);
    array.append(std::move(element));
  }
}

void JsonGetBool(const Json::Value& value, bool& field) {
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    field = value.getString(&begin, &end) && std::string_view(begin, static_cast<size_t>(end - begin)) == "true";
    return;
  }
  field = JsonNumberAsInt64(value) != 0;
}

void JsonSetBool(bool field, Json::Value& value) { value = Json::Value(field); }

void JsonGetDouble(const Json::Value& value, double& field) {
  switch (value.type()) {
    case Json::stringValue: {
      std::string holder;
      const char* text = StringOf(value, holder);
      char* end = nullptr;
      const double d = std::strtod(text, &end);
      field = end == text ? 0.0 : d;
      return;
    }
    case Json::intValue: field = static_cast<double>(value.asLargestInt()); return;
    case Json::uintValue: field = static_cast<double>(value.asLargestUInt()); return;
    case Json::realValue: field = value.asDouble(); return;
    case Json::booleanValue: field = value.asBool() ? 1.0 : 0.0; return;
    default: field = 0.0;
  }
}

void JsonSetDouble(double field, Json::Value& value) { value = Json::Value(field); }

void JsonGetInt64(const Json::Value& value, int64_t& field) {
  if (value.isString()) {
    std::string holder;
    field = LeadingDecimal(StringOf(value, holder));
    return;
  }
  field = JsonNumberAsInt64(value);
}

void JsonSetInt64(int64_t field, Json::Value& value) { value = Json::Value(static_cast<Json::Int64>(field)); }

void JsonGetUInt64(const Json::Value& value, uint64_t& field) {
  if (value.isString()) {
    std::string holder;
    const char* text = StringOf(value, holder);
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    field = end == text ? 0 : static_cast<uint64_t>(v);  // ERANGE gives ULLONG_MAX
    return;
  }
  if (value.isUInt64()) {
    field = value.asUInt64();
    return;
  }
  field = static_cast<uint64_t>(JsonNumberAsInt64(value));
}

void JsonSetUInt64(uint64_t field, Json::Value& value) { value = Json::Value(static_cast<Json::UInt64>(field)); }

// --- shapes ----------------------------------------------------------------------------------

namespace {

// A string that holds a decimal integer and nothing else (leading blanks allowed).
bool IsIntegerText(const Json::Value& value) {
  const char* p = nullptr;
  const char* end = nullptr;
  if (!value.getString(&p, &end)) return false;
  while (p != end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  if (p != end && (*p == '+' || *p == '-')) ++p;
  if (p == end) return false;
  for (; p != end; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

template <bool (*Element)(const Json::Value&)>
bool ArrayOf(const Json::Value& value) {
  if (value.isNull()) return true;
  if (!value.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    const Json::Value& element = value[i];
    if (element.isNull() || !Element(element)) return false;
  }
  return true;
}

}  // namespace

bool JsonFitsInt(const Json::Value& value) {
  if (value.isNull()) return true;
  if (value.isString()) return IsIntegerText(value);
  return value.isNumeric() && value.isInt();
}

bool JsonFitsUInt(const Json::Value& value) {
  if (value.isNull()) return true;
  if (value.isString()) return IsIntegerText(value);
  return value.isNumeric() && (value.isInt() || value.isUInt());
}

bool JsonFitsString(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
    case Json::stringValue: return true;
    case Json::intValue:
    case Json::uintValue: return value.isInt();
    default: return false;
  }
}

bool JsonFitsIntVector(const Json::Value& value) { return ArrayOf<JsonFitsInt>(value); }

bool JsonFitsStringVector(const Json::Value& value) { return ArrayOf<JsonFitsString>(value); }

bool JsonFitsStringVectorVector(const Json::Value& value) {
  if (value.isNull()) return true;
  if (!value.isArray()) return false;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i)
    if (!JsonFitsStringVector(value[i])) return false;  // a null inner list fits
  return true;
}

bool JsonFitsScalar(const Json::Value& value) {
  return value.isNull() || value.isBool() || value.isNumeric() || value.isString();
}

void JsonSetUIntAsString(uint32_t field, Json::Value& value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", field);
  value = Json::Value(text);
}

}  // namespace base
