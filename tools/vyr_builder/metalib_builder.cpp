#include "metalib_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "vyr/vyr_error.h"
#include "vyr/vyr_metalib.h"
#include "vyr/vyr_metalib_format.h"
#include "platform/windows_path.h"

using namespace vyr_format;

namespace vyr_builder {
namespace {

struct Failure {
  std::string text;
};

struct Macro {
  std::string name;
  int32_t value = 0;
  std::string desc;
};

struct Group {
  std::string name;
  std::vector<int32_t> members;  // macro indexes
};

struct Entry {
  int line = 0;
  std::string name, type_name, desc, group, refer, select, sizeinfo;
  int32_t type_code = 0, type_row = 0;
  int meta = -1;  // nested record type
  int32_t count = 1, count_macro = -1, custom = 0, custom_macro = -1, version = 0;
  bool has_id = false;
  int32_t id = -1, id_macro = -1, min_id = 1, max_id = 0;
  std::vector<uint8_t> default_value;
  bool has_default = false, noio = false;
  int32_t tag = 0;
  // Layout.
  int32_t host_unit = 0, net_unit = 0, host_size = 0, net_size = 0, host_offset = 0, net_offset = 0, align = 1;
  bool fixed = true;
  int32_t refer_width = 0, refer_host_offset = 0, refer_index = -1;
  int referred_by = -1;
  int32_t select_width = 0, select_host_offset = 0;
  int select_meta = -1, select_entry = -1;
  int32_t si_width = 0, si_kind = -1, si_net_offset = -1;
};

struct Meta {
  int line = 0;
  std::string name, desc, sizeinfo, version_indicator;
  bool is_union = false;
  int32_t id = -1, base_version = 0, current_version = 0, min_ver = 0, custom_host_size = 0;
  bool has_min_ver = false;
  std::vector<Entry> entries;
  int32_t host_size = 0, net_size = 0, align = 1;
  bool fixed = true;
  int32_t si_width = 0, si_kind = -1, si_net_offset = -1, si_host_offset = -1;
  int32_t vi_width = 0, vi_net_offset = -1, vi_host_offset = -1;
};

struct Library {
  std::string name;
  int32_t version = 0;
  int32_t strings_capacity = -1;
  std::vector<Macro> macros;
  std::vector<Group> groups;
  std::vector<Meta> metas;
};

[[noreturn]] void fail(int line, const std::string& what) {
  throw Failure{"line " + std::to_string(line) + ": " + what};
}

std::vector<std::string> split_words(const std::string& text, int line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
    if (i >= text.size() || text[i] == '#') break;
    std::string word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') {
      if (text[i] == '"') {
        ++i;
        while (i < text.size() && text[i] != '"') {
          if (text[i] == '\\' && i + 1 < text.size()) ++i;
          word += text[i++];
        }
        if (i >= text.size()) fail(line, "unterminated quote");
        ++i;
      } else {
        word += text[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

using Attributes = std::map<std::string, std::string>;

Attributes attributes_of(const std::vector<std::string>& words, size_t from, int line) {
  Attributes out;
  for (size_t i = from; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    std::string key = eq == std::string::npos ? words[i] : words[i].substr(0, eq);
    std::string value = eq == std::string::npos ? "" : words[i].substr(eq + 1);
    if (out.count(key) != 0) fail(line, "attribute given twice: " + key);
    out[key] = value;
  }
  return out;
}

bool parse_integer(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0') return false;
  *value = v;
  return true;
}

int32_t value_of(const Library& lib, const std::string& text, int line, int32_t* macro_index = nullptr) {
  int64_t v = 0;
  if (macro_index != nullptr) *macro_index = -1;
  if (parse_integer(text, &v)) {
    if (v < INT32_MIN || v > UINT32_MAX) fail(line, "number out of range: " + text);
    return static_cast<int32_t>(v);
  }
  for (size_t i = 0; i < lib.macros.size(); ++i) {
    if (lib.macros[i].name == text) {
      if (macro_index != nullptr) *macro_index = static_cast<int32_t>(i);
      return lib.macros[i].value;
    }
  }
  fail(line, "not a number nor a macro: " + text);
}

int find_meta(const Library& lib, const std::string& name) {
  for (size_t i = 0; i < lib.metas.size(); ++i) {
    if (lib.metas[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int find_entry(const Meta& meta, const std::string& name) {
  for (size_t i = 0; i < meta.entries.size(); ++i) {
    if (meta.entries[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int32_t align_up(int32_t value, int32_t align) { return (value + align - 1) / align * align; }

bool is_integer_code(int32_t code) {
  return code >= VYR_TYPE_TINYINT && code <= VYR_TYPE_BIGUINT && code != VYR_TYPE_BYTE_RAW;
}

std::vector<uint8_t> little_endian(uint64_t value, int32_t width) {
  std::vector<uint8_t> out(static_cast<size_t>(width));
  for (int32_t i = 0; i < width; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

// Default value bytes as the value lies in the host record.
std::vector<uint8_t> default_bytes(const Library& lib, const Entry& e, const std::string& text) {
  if (e.type_code == VYR_TYPE_STRING) {
    std::vector<uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
  }
  if (e.type_code == VYR_TYPE_WSTRING) {
    std::vector<uint8_t> out;
    for (unsigned char c : text) {
      out.push_back(c);
      out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
  }
  if (e.type_code == VYR_TYPE_FLOAT) {
    float f = std::stof(text);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return little_endian(bits, 4);
  }
  if (e.type_code == VYR_TYPE_DOUBLE) {
    double d = std::stod(text);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return little_endian(bits, 8);
  }
  if (e.type_code == VYR_TYPE_DATE || e.type_code == VYR_TYPE_TIME || e.type_code == VYR_TYPE_DATETIME) {
    // YYYY-MM-DD, HH:MM:SS or "YYYY-MM-DD HH:MM:SS": {int16, uint8, uint8} per part.
    int a = 0, b = 0, c = 0, h = 0, m = 0, s = 0, used = 0;
    bool ok = false;
    if (e.type_code == VYR_TYPE_DATE) ok = std::sscanf(text.c_str(), "%d-%d-%d%n", &a, &b, &c, &used) == 3;
    if (e.type_code == VYR_TYPE_TIME) ok = std::sscanf(text.c_str(), "%d:%d:%d%n", &a, &b, &c, &used) == 3;
    if (e.type_code == VYR_TYPE_DATETIME) {
      ok = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%n", &a, &b, &c, &h, &m, &s, &used) == 6;
    }
    if (!ok || static_cast<size_t>(used) != text.size()) fail(e.line, "bad date or time default: " + text);
    std::vector<uint8_t> out = little_endian(static_cast<uint16_t>(a), 2);
    out.push_back(static_cast<uint8_t>(b));
    out.push_back(static_cast<uint8_t>(c));
    if (e.type_code == VYR_TYPE_DATETIME) {
      std::vector<uint8_t> time = little_endian(static_cast<uint16_t>(h), 2);
      out.insert(out.end(), time.begin(), time.end());
      out.push_back(static_cast<uint8_t>(m));
      out.push_back(static_cast<uint8_t>(s));
    }
    return out;
  }
  if (e.type_code == VYR_TYPE_IP && text.find('.') != std::string::npos) {
    // Dotted text, stored in network order (first part first).
    unsigned p[4] = {};
    int used = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%n", &p[0], &p[1], &p[2], &p[3], &used) != 4 ||
        static_cast<size_t>(used) != text.size() || p[0] > 255 || p[1] > 255 || p[2] > 255 || p[3] > 255) {
      fail(e.line, "bad address default: " + text);
    }
    return {static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]),
            static_cast<uint8_t>(p[3])};
  }
  if (e.type_code == VYR_TYPE_STRUCT || e.type_code == VYR_TYPE_UNION) fail(e.line, "records take no default value");
  return little_endian(static_cast<uint64_t>(static_cast<int64_t>(value_of(lib, text, e.line))), e.host_unit);
}

struct PathEnd {
  int meta = -1, entry = -1;
  int32_t host_offset = 0, net_offset = 0;
};

// Follows a dotted path of entry names from `meta`, using only its first
// `limit` entries at the first level (those defined before the entry).
PathEnd follow_path(const Library& lib, int meta_index, size_t limit, const std::string& path, int line) {
  PathEnd end;
  std::stringstream parts(path);
  std::string part;
  int current = meta_index;
  bool first = true;
  while (std::getline(parts, part, '.')) {
    if (current < 0) fail(line, "path runs through a simple entry: " + path);
    const Meta& m = lib.metas[static_cast<size_t>(current)];
    int index = find_entry(m, part);
    if (index < 0 || (first && static_cast<size_t>(index) >= limit)) fail(line, "no earlier entry named " + part);
    const Entry& e = m.entries[static_cast<size_t>(index)];
    end.meta = current;
    end.entry = index;
    end.host_offset += e.host_offset;
    end.net_offset += e.net_offset;
    current = e.meta;
    first = false;
  }
  if (end.entry < 0) fail(line, "empty path");
  const Entry& last = lib.metas[static_cast<size_t>(end.meta)].entries[static_cast<size_t>(end.entry)];
  if (!is_integer_code(last.type_code) || last.count != 1) fail(line, "path must end on a single integer: " + path);
  return end;
}

void lay_out_entry(Library& lib, Meta& meta, Entry& e, const Attributes& a) {
  int type_row = vyr_type_index(e.type_name.c_str());
  int nested = find_meta(lib, e.type_name);
  if (nested >= 0) {
    const Meta& inner = lib.metas[static_cast<size_t>(nested)];
    e.meta = nested;
    e.type_code = inner.is_union ? VYR_TYPE_UNION : VYR_TYPE_STRUCT;
    e.type_row = inner.is_union ? 0 : 1;
    e.host_unit = inner.custom_host_size != 0 ? inner.custom_host_size : inner.host_size;
    e.net_unit = inner.net_size;
    e.align = inner.align;
    e.fixed = inner.fixed;
    e.version = std::max(e.version, 0);
  } else if (type_row >= 2) {
    const vyr_type_info* row = vyr_type_row(type_row);
    e.type_code = row->type_code;
    e.type_row = type_row;
    e.host_unit = row->unit_size;
    e.net_unit = row->unit_size;
    e.align = std::min(row->unit_size, 8);
    if (e.type_code == VYR_TYPE_VOID) fail(e.line, "void entries carry no value");
  } else {
    fail(e.line, "unknown type " + e.type_name);
  }
  if (a.count("count")) e.count = value_of(lib, a.at("count"), e.line, &e.count_macro);
  if (e.count < 0) fail(e.line, "negative count");
  if (a.count("size")) e.custom = value_of(lib, a.at("size"), e.line, &e.custom_macro);
  bool text = e.type_code == VYR_TYPE_STRING || e.type_code == VYR_TYPE_WSTRING;
  if (text) {
    if (e.custom <= 0) fail(e.line, "strings need size=BYTES");
    e.fixed = false;
    e.net_unit = 1;
    if (e.type_code == VYR_TYPE_WSTRING && e.custom % 2 != 0) fail(e.line, "wide strings need an even size");
  } else if (a.count("size")) {
    fail(e.line, "size= is for strings");
  }
  e.host_size = (text ? e.custom : e.host_unit) * e.count;
  e.net_size = e.net_unit * e.count;
  if (e.count == 0) e.fixed = false;
  if (a.count("default")) {
    e.default_value = default_bytes(lib, e, a.at("default"));
    e.has_default = true;
    if (text && static_cast<int32_t>(e.default_value.size()) > e.custom) fail(e.line, "default longer than the field");
  }
  // Host position: natural alignment, as the C compiler lays the structure out.
  if (meta.is_union) {
    e.host_offset = 0;
    e.net_offset = 0;
  } else {
    int32_t end = 0, net_end = 0;
    if (!meta.entries.empty()) {
      const Entry& prev = meta.entries.back();
      end = prev.host_offset + prev.host_size;
      net_end = prev.net_offset + prev.net_size;
    }
    e.host_offset = align_up(end, e.align);
    e.net_offset = net_end;
  }
  size_t defined = meta.entries.size();
  int meta_index = static_cast<int>(lib.metas.size());  // the meta under construction is appended already
  (void)meta_index;
  if (a.count("refer")) {
    int index = find_entry(meta, a.at("refer"));
    if (index < 0) fail(e.line, "refer names no earlier entry: " + a.at("refer"));
    Entry& r = meta.entries[static_cast<size_t>(index)];
    if (!is_integer_code(r.type_code) || r.count != 1) fail(e.line, "refer must name a single integer");
    e.refer_width = r.host_unit;
    e.refer_host_offset = r.host_offset;
    e.refer_index = index;
    e.fixed = false;
    r.referred_by = static_cast<int>(defined);
  }
  if (a.count("select")) {
    if (e.type_code != VYR_TYPE_UNION) fail(e.line, "select= is for union entries");
    PathEnd end = follow_path(lib, static_cast<int>(lib.metas.size()) - 1, defined, a.at("select"), e.line);
    const Entry& s = lib.metas[static_cast<size_t>(end.meta)].entries[static_cast<size_t>(end.entry)];
    e.select_width = s.host_unit;
    e.select_host_offset = end.host_offset;
    e.select_meta = end.meta;
    e.select_entry = end.entry;
  } else if (e.type_code == VYR_TYPE_UNION) {
    fail(e.line, "union entries need select=PATH");
  }
  std::string si = a.count("sizeinfo") ? a.at("sizeinfo") : (text ? "int" : "");
  if (!si.empty()) {
    int row = vyr_type_index(si.c_str());
    if (row >= 2 && is_integer_code(vyr_type_row(row)->type_code)) {
      e.si_width = vyr_type_row(row)->unit_size;
      e.si_kind = row;
      e.si_net_offset = -1;
    } else {
      PathEnd end = follow_path(lib, static_cast<int>(lib.metas.size()) - 1, defined, si, e.line);
      e.si_width = lib.metas[static_cast<size_t>(end.meta)].entries[static_cast<size_t>(end.entry)].host_unit;
      e.si_kind = -1;
      e.si_net_offset = end.net_offset;
    }
  }
  if (a.count("id")) {
    e.has_id = true;
    e.id = value_of(lib, a.at("id"), e.line, &e.id_macro);
    e.min_id = e.id;
    e.max_id = a.count("maxid") ? value_of(lib, a.at("maxid"), e.line) : e.id;
    if (e.max_id < e.min_id) fail(e.line, "maxid below id");
  }
  if (a.count("tag")) e.tag = value_of(lib, a.at("tag"), e.line);
  e.noio = a.count("noio") != 0;
  if (a.count("desc")) e.desc = a.at("desc");
  if (a.count("group")) e.group = a.at("group");
  if (a.count("version")) e.version = value_of(lib, a.at("version"), e.line);
}

void finish_meta(Library& lib, Meta& m) {
  if (m.entries.empty()) fail(m.line, "meta without entries: " + m.name);
  int32_t size = 0, align = 1, net = 0, current = m.base_version, max_id = -1;
  bool fixed = true;
  for (Entry& e : m.entries) {
    if (e.version == 0) e.version = m.base_version;
    if (e.version < m.base_version) fail(e.line, "entry older than its meta");
    current = std::max(current, e.version);
    if (e.meta >= 0) current = std::max(current, lib.metas[static_cast<size_t>(e.meta)].current_version);
    align = std::max(align, e.align);
    size = std::max(size, e.host_offset + e.host_size);
    net = m.is_union ? std::max(net, e.net_size) : net + e.net_size;
    fixed = fixed && e.fixed;
    if (e.has_id) max_id = std::max(max_id, e.max_id);
  }
  m.host_size = align_up(size, align);
  m.align = align;
  m.net_size = net;
  m.fixed = fixed;
  m.current_version = current;
  if (!m.has_min_ver) m.min_ver = m.is_union ? 0 : m.base_version;
  m.si_net_offset = -1;
  if (m.is_union) {
    // Member ranges must ascend without overlapping, so that lookups by id work.
    int32_t last = INT32_MIN;
    bool any = false;
    for (const Entry& e : m.entries) {
      if (!e.has_id) continue;
      if (any && e.min_id <= last) fail(e.line, "member ids must ascend without overlap");
      last = e.max_id;
      any = true;
    }
  }
  (void)max_id;
  if (!m.sizeinfo.empty()) {
    int index = find_entry(m, m.sizeinfo);
    if (index >= 0) {
      const Entry& e = m.entries[static_cast<size_t>(index)];
      if (!is_integer_code(e.type_code) || e.count != 1) fail(m.line, "sizeinfo must name a single integer");
      m.si_width = e.host_unit;
      m.si_kind = -1;
      m.si_net_offset = e.net_offset;
      m.si_host_offset = e.host_offset;
    } else {
      int row = vyr_type_index(m.sizeinfo.c_str());
      if (row < 2 || !is_integer_code(vyr_type_row(row)->type_code)) fail(m.line, "bad sizeinfo " + m.sizeinfo);
      m.si_width = vyr_type_row(row)->unit_size;
      m.si_kind = row;
    }
  }
  if (!m.version_indicator.empty()) {
    int index = find_entry(m, m.version_indicator);
    if (index < 0) fail(m.line, "versionindicator names no entry");
    const Entry& e = m.entries[static_cast<size_t>(index)];
    if (!is_integer_code(e.type_code) || e.count != 1) fail(m.line, "versionindicator must name a single integer");
    m.vi_width = e.host_unit;
    m.vi_net_offset = e.net_offset;
    m.vi_host_offset = e.host_offset;
  }
}

Library parse(const std::string& description) {
  Library lib;
  std::stringstream in(description);
  std::string text;
  int line = 0;
  Meta* open = nullptr;
  bool have_header = false;
  while (std::getline(in, text)) {
    ++line;
    std::vector<std::string> words = split_words(text, line);
    if (words.empty()) continue;
    const std::string& kind = words[0];
    if (kind == "metalib") {
      if (words.size() < 2 || have_header) fail(line, "one metalib line with a name");
      Attributes a = attributes_of(words, 2, line);
      lib.name = words[1];
      if (lib.name.size() >= static_cast<size_t>(kHdrNameSize)) fail(line, "name too long");
      lib.version = a.count("version") ? value_of(lib, a.at("version"), line) : 0;
      if (a.count("strings")) lib.strings_capacity = value_of(lib, a.at("strings"), line);
      have_header = true;
    } else if (!have_header) {
      fail(line, "the description starts with its metalib line");
    } else if (kind == "macro") {
      if (open != nullptr || words.size() < 3) fail(line, "macro NAME VALUE outside records");
      Attributes a = attributes_of(words, 3, line);
      Macro m;
      m.name = words[1];
      m.value = value_of(lib, words[2], line);
      if (a.count("desc")) m.desc = a.at("desc");
      lib.macros.push_back(m);
    } else if (kind == "group") {
      if (open != nullptr || words.size() < 3) fail(line, "group NAME MACRO... outside records");
      Group g;
      g.name = words[1];
      for (size_t i = 2; i < words.size(); ++i) {
        int32_t index = -1;
        value_of(lib, words[i], line, &index);
        if (index < 0) fail(line, "group members are macros");
        g.members.push_back(index);
      }
      lib.groups.push_back(g);
    } else if (kind == "struct" || kind == "union") {
      if (open != nullptr || words.size() < 2) fail(line, "struct NAME outside records");
      if (find_meta(lib, words[1]) >= 0) fail(line, "meta defined twice: " + words[1]);
      Attributes a = attributes_of(words, 2, line);
      Meta m;
      m.line = line;
      m.name = words[1];
      m.is_union = kind == "union";
      m.base_version = a.count("version") ? value_of(lib, a.at("version"), line) : 0;
      if (a.count("id")) m.id = value_of(lib, a.at("id"), line);
      if (a.count("desc")) m.desc = a.at("desc");
      if (a.count("sizeinfo")) m.sizeinfo = a.at("sizeinfo");
      if (a.count("versionindicator")) m.version_indicator = a.at("versionindicator");
      if (a.count("minver")) {
        m.min_ver = value_of(lib, a.at("minver"), line);
        m.has_min_ver = true;
      }
      if (a.count("hostsize")) m.custom_host_size = value_of(lib, a.at("hostsize"), line);
      lib.metas.push_back(m);
      open = &lib.metas.back();
    } else if (kind == "entry") {
      if (open == nullptr || words.size() < 3) fail(line, "entry NAME TYPE inside a record");
      Entry e;
      e.line = line;
      e.name = words[1];
      e.type_name = words[2];
      if (find_entry(*open, e.name) >= 0) fail(line, "entry defined twice: " + e.name);
      Attributes a = attributes_of(words, 3, line);
      lay_out_entry(lib, *open, e, a);
      open->entries.push_back(e);
    } else if (kind == "end") {
      if (open == nullptr) fail(line, "end without a record");
      finish_meta(lib, *open);
      open = nullptr;
    } else {
      fail(line, "unknown line kind " + kind);
    }
  }
  if (open != nullptr) fail(line, "record without end");
  if (!have_header) fail(line, "no metalib line");
  if (lib.metas.empty()) fail(line, "no record types");
  return lib;
}

class BlockWriter {
 public:
  explicit BlockWriter(size_t size) : block_(size, 0) {}
  void i32(size_t at, int32_t v) { store_i32(&block_[at], v); }
  void u16(size_t at, uint16_t v) { store_u16(&block_[at], v); }
  void bytes(size_t at, const void* p, size_t n) { std::memcpy(&block_[at], p, n); }
  std::vector<uint8_t>& block() { return block_; }

 private:
  std::vector<uint8_t> block_;
};

class StringPool {
 public:
  int32_t add(const std::string& text) {
    int32_t at = static_cast<int32_t>(pool_.size());
    pool_.insert(pool_.end(), text.begin(), text.end());
    pool_.push_back(0);
    return at;
  }
  int32_t add_bytes(const std::vector<uint8_t>& bytes) {
    int32_t at = static_cast<int32_t>(pool_.size());
    pool_.insert(pool_.end(), bytes.begin(), bytes.end());
    return at;
  }
  const std::vector<uint8_t>& bytes() const { return pool_; }

 private:
  std::vector<uint8_t> pool_;
};

std::vector<uint8_t> emit(const Library& lib) {
  const int32_t macro_count = static_cast<int32_t>(lib.macros.size());
  const int32_t meta_count = static_cast<int32_t>(lib.metas.size());
  const int32_t group_count = static_cast<int32_t>(lib.groups.size());
  const int32_t macro_table = 0;
  const int32_t id_index = macro_table + kMacroSize * macro_count;
  const int32_t name_index = id_index + kIndexRecordSize * meta_count;
  const int32_t meta_list = name_index + kIndexRecordSize * meta_count;
  const int32_t first_meta = meta_list + kIndexRecordSize * meta_count;
  std::vector<int32_t> meta_offset;
  int32_t at = first_meta;
  for (const Meta& m : lib.metas) {
    meta_offset.push_back(at);
    at += kMetaHeaderSize + kEntrySize * static_cast<int32_t>(m.entries.size());
  }
  const int32_t strings = at;
  auto entry_offset = [&](int meta, int entry) {
    return meta_offset[static_cast<size_t>(meta)] + kMetaHeaderSize + kEntrySize * entry;
  };

  // Texts first, so that the string area's size is known.
  StringPool pool;
  std::vector<int32_t> macro_name, macro_desc;
  for (const Macro& m : lib.macros) {
    macro_name.push_back(pool.add(m.name));
    macro_desc.push_back(m.desc.empty() ? -1 : pool.add(m.desc));
  }
  struct EntryTexts {
    int32_t name, desc, def;
  };
  std::vector<int32_t> meta_name, meta_desc;
  std::vector<std::vector<EntryTexts>> entry_texts;
  for (const Meta& m : lib.metas) {
    meta_name.push_back(pool.add(m.name));
    meta_desc.push_back(m.desc.empty() ? -1 : pool.add(m.desc));
    std::vector<EntryTexts> texts;
    for (const Entry& e : m.entries) {
      EntryTexts t{};
      t.name = pool.add(e.name);
      t.desc = e.desc.empty() ? -1 : pool.add(e.desc);
      t.def = e.has_default ? pool.add_bytes(e.default_value) : -1;
      texts.push_back(t);
    }
    entry_texts.push_back(texts);
  }
  int32_t strings_size = static_cast<int32_t>(pool.bytes().size());
  if (lib.strings_capacity >= 0) {
    if (strings_size > lib.strings_capacity) {
      throw Failure{"the texts need " + std::to_string(strings_size) +
                    " bytes, more than strings=" + std::to_string(lib.strings_capacity)};
    }
    strings_size = lib.strings_capacity;
  } else {
    strings_size = align_up(strings_size, 4);
  }
  const int32_t group_index = strings + strings_size;
  std::vector<int32_t> group_offset;
  at = group_index + kIndexRecordSize * group_count;
  for (const Group& g : lib.groups) {
    group_offset.push_back(at);
    int32_t name_room = align_up(static_cast<int32_t>(g.name.size()) + 1, 4);
    at += kGroupName + name_room + 8 * static_cast<int32_t>(g.members.size());
  }
  const int32_t used_end = at;
  const int32_t total = kHeaderSize + used_end;

  BlockWriter w(static_cast<size_t>(total));
  auto D = [](int32_t data_offset) { return static_cast<size_t>(kHeaderSize + data_offset); };

  // Header.
  w.u16(kHdrMagic, kMagic);
  w.u16(kHdrBuild, kBuild);
  w.i32(kHdrFormat, kFormatWord);
  w.i32(kHdrTotalSize, total);
  w.i32(28, -1);
  w.i32(kHdrLibAttr, 1);
  w.i32(kHdrMaxMetaNum, meta_count);
  w.i32(kHdrMetaNum, meta_count);
  w.i32(kHdrMaxMacroNum, macro_count);
  w.i32(kHdrMacroNum, macro_count);
  w.i32(kHdrMaxGroupNum, group_count);
  w.i32(kHdrGroupNum, group_count);
  w.i32(kHdrVersion, lib.version);
  w.i32(kHdrMacroTable, macro_table);
  w.i32(kHdrIdIndex, id_index);
  w.i32(kHdrNameIndex, name_index);
  w.i32(kHdrMetaList, meta_list);
  w.i32(kHdrFirstMeta, first_meta);
  w.i32(kHdrStrings, strings);
  w.i32(kHdrStrings2, strings);
  w.i32(kHdrUsedEnd, used_end);
  w.i32(kHdrGroupIndex, group_index);
  w.i32(kHdrUsedEnd2, used_end);
  for (int off : {124, 128, 136, 140, 144}) w.i32(static_cast<size_t>(off), -1);
  w.bytes(kHdrName, lib.name.data(), lib.name.size());

  for (int32_t i = 0; i < macro_count; ++i) {
    size_t p = D(macro_table + kMacroSize * i);
    w.i32(p + kMacroName, strings + macro_name[static_cast<size_t>(i)]);
    w.i32(p + kMacroValue, lib.macros[static_cast<size_t>(i)].value);
    int32_t desc = macro_desc[static_cast<size_t>(i)];
    w.i32(p + kMacroDesc, desc < 0 ? -1 : strings + desc);
  }

  std::vector<int> by_id(static_cast<size_t>(meta_count)), by_name(static_cast<size_t>(meta_count));
  for (int i = 0; i < meta_count; ++i) by_id[static_cast<size_t>(i)] = by_name[static_cast<size_t>(i)] = i;
  std::stable_sort(by_id.begin(), by_id.end(), [&](int a, int b) {
    return lib.metas[static_cast<size_t>(a)].id < lib.metas[static_cast<size_t>(b)].id;
  });
  std::stable_sort(by_name.begin(), by_name.end(), [&](int a, int b) {
    return std::strcmp(lib.metas[static_cast<size_t>(a)].name.c_str(), lib.metas[static_cast<size_t>(b)].name.c_str()) <
           0;
  });
  for (int32_t i = 0; i < meta_count; ++i) {
    int idm = by_id[static_cast<size_t>(i)], nm = by_name[static_cast<size_t>(i)];
    w.i32(D(id_index + 8 * i), lib.metas[static_cast<size_t>(idm)].id);
    w.i32(D(id_index + 8 * i) + 4, meta_offset[static_cast<size_t>(idm)]);
    w.i32(D(name_index + 8 * i), strings + meta_name[static_cast<size_t>(nm)]);
    w.i32(D(name_index + 8 * i) + 4, meta_offset[static_cast<size_t>(nm)]);
    const Meta& m = lib.metas[static_cast<size_t>(i)];
    w.i32(D(meta_list + 8 * i), meta_offset[static_cast<size_t>(i)]);
    w.i32(D(meta_list + 8 * i) + 4, kMetaHeaderSize + kEntrySize * static_cast<int32_t>(m.entries.size()));
  }

  auto group_of = [&](const std::string& name) -> int32_t {
    for (size_t g = 0; g < lib.groups.size(); ++g) {
      if (lib.groups[g].name == name) return group_offset[g];
    }
    return -2;
  };

  for (int32_t mi = 0; mi < meta_count; ++mi) {
    const Meta& m = lib.metas[static_cast<size_t>(mi)];
    size_t p = D(meta_offset[static_cast<size_t>(mi)]);
    int32_t length = kMetaHeaderSize + kEntrySize * static_cast<int32_t>(m.entries.size());
    for (int off = 0; off < kMetaHeaderSize; off += 4) w.i32(p + static_cast<size_t>(off), -1);
    uint32_t flags = kMetaFlagStandard | (m.fixed ? kMetaFlagFixedSize : 0);
    w.i32(p + kMetaFlags, static_cast<int32_t>(flags));
    w.i32(p + kMetaId, m.id);
    w.i32(p + kMetaBaseVersion, m.base_version);
    w.i32(p + kMetaCurVersion, m.current_version);
    w.i32(p + kMetaType, m.is_union ? VYR_META_UNION : VYR_META_STRUCT);
    w.i32(p + kMetaLength, length);
    w.i32(p + kMetaNetSize, m.net_size);
    w.i32(p + kMetaHostSize, m.host_size);
    w.i32(p + kMetaCustomHostSize, m.custom_host_size);
    int32_t max_id = -1;
    if (m.is_union) {
      for (const Entry& e : m.entries)
        if (e.has_id) max_id = std::max(max_id, e.max_id);
    }
    w.i32(p + kMetaMaxMemberId, max_id);
    w.i32(p + kMetaEntryNum, static_cast<int32_t>(m.entries.size()));
    w.i32(p + 48, 0);
    w.i32(p + kMetaSelfOffset, meta_offset[static_cast<size_t>(mi)]);
    w.i32(p + kMetaPosition, mi);
    w.i32(p + kMetaIsStruct, m.is_union ? 0 : 1);
    w.i32(p + kMetaAttr, 1);
    w.i32(p + 84, 1);
    w.i32(p + kMetaMinVer, m.min_ver);
    w.i32(p + kMetaSizeInfoNetOff, m.si_net_offset);
    w.i32(p + kMetaSizeInfoHostOff, m.si_host_offset);
    w.i32(p + kMetaSizeInfoWidth, m.si_width);
    w.i32(p + kMetaSizeInfoKind, m.si_kind);
    w.i32(p + kMetaVerIndNetOff, m.vi_net_offset);
    w.i32(p + kMetaVerIndHostOff, m.vi_host_offset);
    w.i32(p + kMetaVerIndWidth, m.vi_width);
    w.i32(p + kMetaName, strings + meta_name[static_cast<size_t>(mi)]);
    int32_t desc = meta_desc[static_cast<size_t>(mi)];
    w.i32(p + kMetaDesc, desc < 0 ? -1 : strings + desc);
    w.i32(p + 144, 0);
    w.i32(p + 148, 0);
    w.i32(p + kMetaLength2, length);

    for (size_t ei = 0; ei < m.entries.size(); ++ei) {
      const Entry& e = m.entries[ei];
      const EntryTexts& t = entry_texts[static_cast<size_t>(mi)][ei];
      size_t q = p + kMetaHeaderSize + kEntrySize * ei;
      for (int off = 0; off < kEntrySize; off += 4) w.i32(q + static_cast<size_t>(off), -1);
      w.i32(q + kEntId, e.has_id ? e.id : -1);
      w.i32(q + kEntVersion, e.version);
      w.i32(q + kEntType, e.type_code);
      w.i32(q + kEntName, strings + t.name);
      w.i32(q + kEntHostSize, e.host_size);
      w.i32(q + kEntNetSize, e.net_size);
      w.i32(q + kEntHostUnit, e.host_unit);
      w.i32(q + kEntNetUnit, e.net_unit);
      w.i32(q + kEntCustomSize, e.custom);
      w.i32(q + kEntCount, e.count);
      w.i32(q + kEntNetOffset, e.net_offset);
      w.i32(q + kEntHostOffset, e.host_offset);
      w.i32(q + kEntIdMacro, e.id_macro);
      w.i32(q + kEntCountMacro, e.count_macro);
      w.i32(q + kEntTypeRow, e.type_row);
      w.i32(q + kEntCustomSizeMacro, e.custom_macro);
      uint16_t flags = 0;
      if (e.noio) flags |= kEntFlagNoIo;
      if (e.has_id) flags |= kEntFlagHasId;
      if (e.fixed) flags |= kEntFlagFixedSize;
      if (e.referred_by >= 0) flags |= kEntFlagIsReferred;
      w.u16(q + kEntFlags, flags);
      w.u16(q + kEntFlags2, 0);
      w.i32(q + kEntSizeInfoNetOff, e.si_net_offset);
      w.i32(q + kEntSizeInfoWidth, e.si_width);
      w.i32(q + kEntSizeInfoKind, e.si_kind);
      w.i32(q + kEntReferWidth, e.refer_width);
      w.i32(q + kEntReferHostOff, e.refer_width > 0 ? e.refer_host_offset : -1);
      int32_t link = -1;
      if (e.refer_index >= 0) link = entry_offset(mi, e.refer_index);
      if (e.referred_by >= 0) link = entry_offset(mi, e.referred_by);
      w.i32(q + kEntReferEntry, link);
      w.i32(q + kEntSelectWidth, e.select_width);
      w.i32(q + kEntSelectHostOff, e.select_width > 0 ? e.select_host_offset : -1);
      w.i32(q + kEntSelectEntry, e.select_meta >= 0 ? entry_offset(e.select_meta, e.select_entry) : -1);
      w.i32(q + kEntReserved112, e.tag);
      w.i32(q + kEntMeta, e.meta >= 0 ? meta_offset[static_cast<size_t>(e.meta)] : -1);
      w.i32(q + kEntMaxId, e.max_id);
      w.i32(q + kEntMinId, e.min_id);
      w.i32(q + kEntDefaultLen, e.has_default ? static_cast<int32_t>(e.default_value.size()) : 0);
      w.i32(q + kEntDesc, t.desc < 0 ? -1 : strings + t.desc);
      w.i32(q + kEntDefault, t.def < 0 ? -1 : strings + t.def);
      int32_t group = -1;
      if (!e.group.empty()) {
        group = group_of(e.group);
        if (group == -2) fail(e.line, "no macro group named " + e.group);
      }
      w.i32(q + kEntMacrosGroup, group);
      w.i32(q + kEntDistance, kMetaHeaderSize + kEntrySize * static_cast<int32_t>(ei));
    }
  }
  w.bytes(D(strings), pool.bytes().data(), pool.bytes().size());

  for (int32_t gi = 0; gi < group_count; ++gi) {
    const Group& g = lib.groups[static_cast<size_t>(gi)];
    int32_t offset = group_offset[static_cast<size_t>(gi)];
    w.i32(D(group_index + 8 * gi), offset);
    w.i32(D(group_index + 8 * gi) + 4, 0);
    size_t p = D(offset);
    int32_t n = static_cast<int32_t>(g.members.size());
    int32_t name_room = align_up(static_cast<int32_t>(g.name.size()) + 1, 4);
    w.i32(p + kGroupCount, n);
    w.i32(p + 4, 0);
    w.i32(p + 8, 0);
    w.i32(p + kGroupByName, kGroupName + name_room);
    w.i32(p + kGroupByValue, kGroupName + name_room + 4 * n);
    w.bytes(p + kGroupName, g.name.data(), g.name.size());
    std::vector<int32_t> names = g.members, values = g.members;
    std::stable_sort(names.begin(), names.end(), [&](int32_t a, int32_t b) {
      return lib.macros[static_cast<size_t>(a)].name < lib.macros[static_cast<size_t>(b)].name;
    });
    std::stable_sort(values.begin(), values.end(), [&](int32_t a, int32_t b) {
      return lib.macros[static_cast<size_t>(a)].value < lib.macros[static_cast<size_t>(b)].value;
    });
    for (int32_t k = 0; k < n; ++k) {
      w.i32(p + static_cast<size_t>(kGroupName + name_room + 4 * k), names[static_cast<size_t>(k)]);
      w.i32(p + static_cast<size_t>(kGroupName + name_room + 4 * (n + k)), values[static_cast<size_t>(k)]);
    }
  }

  std::vector<uint8_t> block = std::move(w.block());
  vyr_seal_metalib(reinterpret_cast<vyr_metalib*>(block.data()));
  return block;
}

}  // namespace

BuildResult build_metalib(const std::string& description) {
  BuildResult result;
  try {
    Library lib = parse(description);
    result.block = emit(lib);
    result.ok = true;
  } catch (const Failure& f) {
    result.error = f.text;
  } catch (const std::exception& e) {
    result.error = e.what();
  }
  return result;
}

BuildResult build_metalib_file(const std::string& path) {
  std::ifstream in(plat::FilePathFromUtf8(path), std::ios::binary);
  if (!in) {
    BuildResult result;
    result.error = path + ": cannot be read";
    return result;
  }
  std::stringstream text;
  text << in.rdbuf();
  BuildResult result = build_metalib(text.str());
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

}  // namespace vyr_builder
