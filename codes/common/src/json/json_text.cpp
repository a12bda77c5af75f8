#include "json/json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>

namespace base::json {

bool Parse(std::string_view text, Json::Value& out) noexcept {
  try {
    Json::Value parsed;
    Json::Reader reader;  // default features: comments allowed, any root
    // jsoncpp dereferences begin/end; give it a valid pointer for an empty text.
    const char* begin = text.empty() ? "" : text.data();
    if (!reader.parse(begin, begin + text.size(), parsed, true)) {
      out = Json::Value();
      return false;
    }
    out.swap(parsed);
    return true;
  } catch (...) {
    // jsoncpp throws on nesting beyond its stack limit and on allocation failure.
    out = Json::Value();
    return false;
  }
}

bool Parse(const char* text, Json::Value& out) noexcept {
  if (text == nullptr) {
    out = Json::Value();
    return false;
  }
  return Parse(std::string_view(text), out);
}

namespace {

void AppendQuoted(std::string& out, const char* begin, const char* end) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* run = begin;  // start of bytes not yet copied
  for (const char* p = begin; p != end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, p);
    run = p + 1;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(run, end);
  out.push_back('"');
}

void AppendValue(std::string& out, const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: out.append("null"); break;
    case Json::intValue: out.append(Json::valueToString(value.asLargestInt())); break;
    case Json::uintValue: out.append(Json::valueToString(value.asLargestUInt())); break;
    case Json::realValue: out.append(Json::valueToString(value.asDouble())); break;
    case Json::booleanValue: out.append(value.asBool() ? "true" : "false"); break;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      if (value.getString(&begin, &end)) {
        AppendQuoted(out, begin, end);
      } else {
        out.append("\"\"");
      }
      break;
    }
    case Json::arrayValue: {
      out.push_back('[');
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i != 0) out.push_back(',');
        AppendValue(out, value[i]);
      }
      out.push_back(']');
      break;
    }
    case Json::objectValue: {
      // jsoncpp keeps members in a map ordered by memcmp of the key bytes, then by length:
      // ascending byte order, which is the order the page expects.
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        const char* key_end = nullptr;
        const char* key = it.memberName(&key_end);
        AppendQuoted(out, key, key_end);
        out.push_back(':');
        AppendValue(out, *it);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

void AppendTo(std::string& out, const Json::Value& value) {
  AppendValue(out, value);
  out.push_back('\n');
}

std::string Write(const Json::Value& value) {
  std::string out;
  AppendTo(out, value);
  return out;
}

}  // namespace base::json
