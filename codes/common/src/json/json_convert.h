// Converters between JSON values and plain C++ fields. They never throw (std::bad_alloc
// aside) and never fail: a value of the wrong kind gives 0, false, the empty text or no
// elements, as described for each.
//
// Getters take the JSON value (often a member that may be null) and fill the field; setters
// take the field and fill the JSON value, which is normally a freshly created null member.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace base {

// --- 32-bit integers -------------------------------------------------------------------------
// Reading: a JSON string gives the decimal number at its start (atoi rules: leading blanks, an
// optional sign, digits; "12abc" -> 12, "abc" -> 0; a number out of the 32-bit range is
// clamped to it). Other values: null and false 0, true 1, an integer unchanged, a real
// truncated toward zero, an array or object 0. An integer or real outside the signed 32-bit
// range gives 0 (jsoncpp itself would throw).
// The UInt variants read the same number and store its bit pattern (-1 -> 0xFFFFFFFF).
// Writing: both variants store a signed JSON integer (0xFFFFFFFF is written as -1).
void JsonGetInt(const Json::Value& value, int32_t& field);
void JsonGetUInt(const Json::Value& value, uint32_t& field);
void JsonSetInt(int32_t field, Json::Value& value);
void JsonSetUInt(uint32_t field, Json::Value& value);

// The number a value holds, as the integer conversion above but in 64 bits and without the
// 32-bit range rule: null/false 0, true 1, integers unchanged (an unsigned one above
// INT64_MAX gives 0), reals truncated when they fit in 64 bits, else 0; strings, arrays and
// objects 0.
int64_t JsonNumberAsInt64(const Json::Value& value);

// --- texts -----------------------------------------------------------------------------------
// Reading: a JSON string gives its bytes; an integer in the signed 32-bit range that is held as
// an integer (written without fraction or exponent) gives its decimal text; anything else
// (larger integers, reals, booleans, null, arrays, objects) gives the empty text.
// Writing: a JSON string.
void JsonGetString(const Json::Value& value, std::string& field);
void JsonSetString(const std::string& field, Json::Value& value);

// --- lists -----------------------------------------------------------------------------------
// Readers append each element of a JSON array, converted as above, to what the field holds;
// they never clear it. Any value that is not an array (null, scalars, objects) appends nothing.
// Writers append each element to the value: an empty list leaves the value as it was (null
// for a fresh member), so an empty list is written as null. If the value is neither null nor
// an array it is replaced, so a setter never throws.
void JsonGetIntVector(const Json::Value& value, std::vector<int32_t>& field);
void JsonSetIntVector(const std::vector<int32_t>& field, Json::Value& value);
void JsonGetStringVector(const Json::Value& value, std::vector<std::string>& field);
void JsonSetStringVector(const std::vector<std::string>& field, Json::Value& value);
// Each element is read as a list of texts into a new list, which is then appended (a
// non-array element gives an empty inner list). An empty inner list is written as a null
// element.
void JsonGetStringVectorVector(const Json::Value& value, std::vector<std::vector<std::string>>& field);
void JsonSetStringVectorVector(const std::vector<std::vector<std::string>>& field, Json::Value& value);

// --- further scalar types (no record uses them) ----------------------------------------------
// Booleans: a string is true only when it is exactly "true"; other values through the integer
// conversion, non-zero being true. Written as a JSON boolean.
void JsonGetBool(const Json::Value& value, bool& field);
void JsonSetBool(bool field, Json::Value& value);
// Doubles: a string through a decimal conversion of its leading number (0 when it holds none);
// numbers and booleans as numbers; others 0. Written as a JSON real.
void JsonGetDouble(const Json::Value& value, double& field);
void JsonSetDouble(double field, Json::Value& value);
// 64-bit integers: a string through a base-10 conversion of its leading number (clamped to
// the type's range, 0 when it holds none); other values through the integer conversion.
// Written as a JSON integer.
void JsonGetInt64(const Json::Value& value, int64_t& field);
void JsonSetInt64(int64_t field, Json::Value& value);
void JsonGetUInt64(const Json::Value& value, uint64_t& field);
void JsonSetUInt64(uint64_t field, Json::Value& value);
// Stores a 32-bit unsigned integer as its decimal text ("%u") in a JSON string.
void JsonSetUIntAsString(uint32_t field, Json::Value& value);

// --- shapes ----------------------------------------------------------------------------------
// Whether a value has the shape that a field of the type expects in a request body, so that
// the reader above takes it for what it says instead of falling back to 0, the empty text or
// no elements. Null (what a missing member reads as) fits every field.
//   integers: a number holding a whole value in the signed 32-bit range (for JsonFitsUInt the
//     unsigned range too), or a string holding only a decimal integer (blanks before it, an
//     optional sign, at least one digit, nothing after);
//   texts: a string, or an integer that the text reader turns into its decimal text;
//   lists: an array whose every element fits the element type, null elements not fitting,
//     except in a list of lists, where a null element is an empty inner list (it is written so);
//   booleans, doubles and 64-bit integers: a boolean, a number or a string.
// Never throws.
bool JsonFitsInt(const Json::Value& value);
bool JsonFitsUInt(const Json::Value& value);
bool JsonFitsString(const Json::Value& value);
bool JsonFitsIntVector(const Json::Value& value);
bool JsonFitsStringVector(const Json::Value& value);
bool JsonFitsStringVectorVector(const Json::Value& value);
bool JsonFitsScalar(const Json::Value& value);

// Overloads chosen by field type, used by the field binding (msg/field_binding.h).
// A scalar unsigned field uses the UInt converters, list elements the Int ones.
inline void JsonGet(const Json::Value& v, int32_t& f) { JsonGetInt(v, f); }
inline void JsonGet(const Json::Value& v, uint32_t& f) { JsonGetUInt(v, f); }
inline void JsonGet(const Json::Value& v, std::string& f) { JsonGetString(v, f); }
inline void JsonGet(const Json::Value& v, std::vector<int32_t>& f) { JsonGetIntVector(v, f); }
inline void JsonGet(const Json::Value& v, std::vector<std::string>& f) { JsonGetStringVector(v, f); }
inline void JsonGet(const Json::Value& v, std::vector<std::vector<std::string>>& f) { JsonGetStringVectorVector(v, f); }
inline void JsonGet(const Json::Value& v, bool& f) { JsonGetBool(v, f); }
inline void JsonGet(const Json::Value& v, double& f) { JsonGetDouble(v, f); }
inline void JsonGet(const Json::Value& v, int64_t& f) { JsonGetInt64(v, f); }
inline void JsonGet(const Json::Value& v, uint64_t& f) { JsonGetUInt64(v, f); }

// The shape test of a field type; the pointer only selects the overload.
inline bool JsonFits(const Json::Value& v, const int32_t*) { return JsonFitsInt(v); }
inline bool JsonFits(const Json::Value& v, const uint32_t*) { return JsonFitsUInt(v); }
inline bool JsonFits(const Json::Value& v, const std::string*) { return JsonFitsString(v); }
inline bool JsonFits(const Json::Value& v, const std::vector<int32_t>*) { return JsonFitsIntVector(v); }
inline bool JsonFits(const Json::Value& v, const std::vector<std::string>*) { return JsonFitsStringVector(v); }
inline bool JsonFits(const Json::Value& v, const std::vector<std::vector<std::string>>*) {
  return JsonFitsStringVectorVector(v);
}
inline bool JsonFits(const Json::Value& v, const bool*) { return JsonFitsScalar(v); }
inline bool JsonFits(const Json::Value& v, const double*) { return JsonFitsScalar(v); }
inline bool JsonFits(const Json::Value& v, const int64_t*) { return JsonFitsScalar(v); }
inline bool JsonFits(const Json::Value& v, const uint64_t*) { return JsonFitsScalar(v); }

inline void JsonSet(int32_t f, Json::Value& v) { JsonSetInt(f, v); }
inline void JsonSet(uint32_t f, Json::Value& v) { JsonSetUInt(f, v); }
inline void JsonSet(const std::string& f, Json::Value& v) { JsonSetString(f, v); }
inline void JsonSet(const std::vector<int32_t>& f, Json::Value& v) { JsonSetIntVector(f, v); }
inline void JsonSet(const std::vector<std::string>& f, Json::Value& v) { JsonSetStringVector(f, v); }
inline void JsonSet(const std::vector<std::vector<std::string>>& f, Json::Value& v) { JsonSetStringVectorVector(f, v); }
inline void JsonSet(bool f, Json::Value& v) { JsonSetBool(f, v); }
inline void JsonSet(double f, Json::Value& v) { JsonSetDouble(f, v); }
inline void JsonSet(int64_t f, Json::Value& v) { JsonSetInt64(f, v); }
inline void JsonSet(uint64_t f, Json::Value& v) { JsonSetUInt64(f, v); }

}  // namespace base
