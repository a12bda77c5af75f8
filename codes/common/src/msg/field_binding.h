// Field binding: each record class has an explicit static, ordered table of its fields, each
// with a JSON key, a reader and a writer; generic walkers convert a whole record from and to
// JSON. The converters are those of json/json_convert.h, chosen by the field's C++ type:
//   uint32_t (scalar integers)  int32_t  std::string  std::vector<int32_t>
//   std::vector<std::string>  std::vector<std::vector<std::string>>  bool  double  int64_t  uint64_t
//
// A record is declared like this:
//
//   class Msg_Example : public base::json_record<Msg_Example> {
//    public:
//     Msg_Example() : json_record("Msg_Example") {}
//     static std::span<const base::json_field<Msg_Example>> json_fields();
//     uint32_t count = 0;
//     std::vector<std::string> names;
//   };
//   // in the .cpp:
//   std::span<const base::json_field<Msg_Example>> Msg_Example::json_fields() {
//     static constexpr base::json_field<Msg_Example> kFields[] = {
//         base::bind_json_field<&Msg_Example::count>("count"),
//         base::bind_json_field<&Msg_Example::names>("names")};
//     return kFields;
//   }
// A record without fields returns an empty span. A field that a request handler only writes
// (a result code) is bound with bind_json_output: it is read and written alike, but a request
// body is never refused for its member (ReadRequest).
#pragma once

#include "json/json_convert.h"
#include "json/json_text.h"
#include "msg/msg_base.h"

#include <json/value.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

namespace base {

template <class Record>
struct json_field {
  const char* key;  // a NUL-terminated literal
  // Converts `member` (null when the key is missing) into the field.
  void (*read)(Record& record, const Json::Value& member);
  // Converts the field into `member`, a member just created as null.
  void (*write)(const Record& record, Json::Value& member);
  // Whether `member` (null when the key is missing) has the shape the field expects
  // (JsonFits); null for an output field, whose member is taken whatever it holds.
  bool (*fits)(const Json::Value& member);
};

namespace detail {
template <class M>
struct member_pointer_traits;
template <class R, class T>
struct member_pointer_traits<T R::*> {
  using record = R;
  using value = T;
};
}  // namespace detail

// The table entry for the data member `Member` under `key`.
template <auto Member>
constexpr auto bind_json_field(const char* key) {
  using traits = detail::member_pointer_traits<decltype(Member)>;
  using R = typename traits::record;
  return json_field<R>{
      key, [](R& record, const Json::Value& member) { JsonGet(member, record.*Member); },
      [](const R& record, Json::Value& member) { JsonSet(record.*Member, member); },
      [](const Json::Value& member) { return JsonFits(member, static_cast<const typename traits::value*>(nullptr)); }};
}

// The same for a field that a request handler writes and never reads: no shape test.
template <auto Member>
constexpr auto bind_json_output(const char* key) {
  auto field = bind_json_field<Member>(key);
  field.fits = nullptr;
  return field;
}

// Runs the readers of `fields` in table order. When `value` is not a JSON object nothing
// changes; otherwise each field reads the member under its key, a missing key reading as
// null (scalar integers 0, texts empty, lists unchanged since list readers only append).
// Returns 0.
template <class Record>
int ReadJsonFields(Record& record, std::span<const json_field<Record>> fields, const Json::Value& value) {
  if (!value.isObject()) return 0;
  static const Json::Value kNull;
  for (const json_field<Record>& field : fields) {
    const Json::Value* member = value.find(field.key, field.key + std::strlen(field.key));
    field.read(record, member != nullptr ? *member : kNull);
  }
  return 0;
}

// Runs the writers of `fields` in table order, each on the member under its key (created as
// null). A value that is neither null nor an object is first made null; a table without
// fields leaves `value` as it is. Returns 0.
template <class Record>
int WriteJsonFields(const Record& record, std::span<const json_field<Record>> fields, Json::Value& value) {
  if (fields.empty()) return 0;
  if (!value.isNull() && !value.isObject()) value = Json::Value();
  for (const json_field<Record>& field : fields) {
    field.write(record, value[field.key]);
  }
  return 0;
}

// The first field of `fields` with a shape test whose member in `value` does not fit it, or
// null when every member fits. A value that is not an object fits no table that has a shape
// test; a missing member reads as null, which fits.
template <class Record>
const json_field<Record>* FirstMisfit(std::span<const json_field<Record>> fields, const Json::Value& value) {
  static const Json::Value kNull;
  for (const json_field<Record>& field : fields) {
    if (field.fits == nullptr) continue;
    if (!value.isObject()) return &field;
    const Json::Value* member = value.find(field.key, field.key + std::strlen(field.key));
    if (!field.fits(member != nullptr ? *member : kNull)) return &field;
  }
  return nullptr;
}

// Whether a handler reads anything from the table: some field has a shape test.
template <class Record>
bool HasInputFields(std::span<const json_field<Record>> fields) {
  for (const json_field<Record>& field : fields)
    if (field.fits != nullptr) return true;
  return false;
}

template <class Record>
int ReadJsonFields(Record& record, const Json::Value& value) {
  return ReadJsonFields(record, Record::json_fields(), value);
}

template <class Record>
int WriteJsonFields(const Record& record, Json::Value& value) {
  return WriteJsonFields(record, Record::json_fields(), value);
}

// The compact JSON text of the record's fields ("null\n" without fields).
template <class Record>
std::string ToJsonText(const Record& record) {
  Json::Value root;
  WriteJsonFields(record, root);
  return json::Write(root);
}

// Base of every message record: implements msg_base's conversions over Derived::json_fields().
template <class Derived>
class json_record : public msg_base {
 public:
  using msg_base::msg_base;

  int FromJsonValue(const Json::Value& value) override { return ReadJsonFields(static_cast<Derived&>(*this), value); }
  int FromJson(const char* text) override {
    Json::Value root;
    if (json::Parse(text, root)) FromJsonValue(root);
    return 0;
  }
  std::string ToJson() const override { return ToJsonText(static_cast<const Derived&>(*this)); }
  int ToJsonValue(Json::Value& value) const override {
    return WriteJsonFields(static_cast<const Derived&>(*this), value);
  }
};

// The sequence number a request body carries: when `root` is an object whose member
// "seq_num_" is a number, that number taken as an unsigned 32-bit value (a real truncated,
// a negative one wrapping) and cut to 16 bits (70000 -> 4464); otherwise 0.
uint16_t RequestSeqNum(const Json::Value& root);

// A new Record; when `body` is present and parses, its sequence number (RequestSeqNum) and
// then its fields (FromJsonValue). A body that is absent, does not parse or is not an object
// leaves every default. Never refuses a body; request handlers use ReadRequest.
template <class Record>
std::shared_ptr<Record> ParseRequest(const char* body) {
  auto record = std::make_shared<Record>();
  Json::Value root;
  if (body != nullptr && json::Parse(body, root)) {
    record->seq_num_ = RequestSeqNum(root);
    record->FromJsonValue(root);
  }
  return record;
}

// The common first steps of a request handler, refusing a body that the handler could only
// misread. A Record without input fields (none, or output fields only) reads nothing from its
// body and takes any body as ParseRequest does. For any other Record the body is either
// absent (a null pointer, an empty or blank text, or the JSON null: every default) or must
// parse to a JSON object whose members under input keys fit their fields (FirstMisfit); a
// missing member keeps its default. Returns the record filled as ParseRequest fills it, or,
// for a refused body, null with `refusal` set to the reason ("the body does not parse", "the
// body is not an object", "field champs has the wrong shape"). `refusal` is left alone when
// the body is taken.
template <class Record>
std::shared_ptr<Record> ReadRequest(const char* body, std::string& refusal) {
  const std::span<const json_field<Record>> fields = Record::json_fields();
  if (!HasInputFields(fields)) return ParseRequest<Record>(body);
  auto record = std::make_shared<Record>();
  if (body == nullptr || body[std::strspn(body, " \t\r\n")] == '\0') return record;
  Json::Value root;
  if (!json::Parse(body, root)) {
    refusal = "the body does not parse";
    return nullptr;
  }
  if (root.isNull()) return record;
  if (!root.isObject()) {
    refusal = "the body is not an object";
    return nullptr;
  }
  if (const json_field<Record>* misfit = FirstMisfit(fields, root)) {
    refusal = std::string("field ") + misfit->key + " has the wrong shape";
    return nullptr;
  }
  record->seq_num_ = RequestSeqNum(root);
  record->FromJsonValue(root);
  return record;
}

}  // namespace base
