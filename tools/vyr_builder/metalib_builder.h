// Turns a text description of record types into a sealed metalib block (the
// format of vyr/vyr_metalib_format.h). Used at build time for the telemetry
// metalibs and by the tests for their fixtures.
//
// Description format: one item per line, '#' starts a comment, words are
// separated by blanks, a value may be quoted ("..." with \" and \\).
//
//   metalib NAME version=N [strings=BYTES]
//   macro NAME VALUE [desc=TEXT]
//   group NAME MACRO...                       (a macro group)
//   struct|union NAME version=N [id=N] [desc=TEXT] [sizeinfo=ENTRY|TYPE]
//                 [versionindicator=ENTRY] [minver=N] [hostsize=N]
//     entry NAME TYPE [count=N|MACRO] [size=N|MACRO] [refer=ENTRY]
//                 [select=PATH] [sizeinfo=PATH|TYPE] [version=N] [id=N|MACRO]
//                 [maxid=N|MACRO] [default=VALUE] [desc=TEXT] [group=NAME]
//                 [noio] [tag=N]
//   end
//
// TYPE is a type-table name ("int", "smalluint", "string", ...) or the name
// of a struct or union defined earlier. Host offsets follow the C layout of
// this machine (natural alignment). A sizeinfo naming an entry of the record
// (or a dotted path into an earlier entry) makes that field carry the packed
// length; naming a type makes the length a prefix of that type's width.
// Strings and wide strings get a 4-byte prefix unless told otherwise.
// Defaults of date, time and datetime entries are written "YYYY-MM-DD",
// "HH:MM:SS" and "YYYY-MM-DD HH:MM:SS"; of ip entries in dotted form.
// `strings=BYTES` reserves the string area at that size (an error when the
// texts need more).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr_builder {

struct BuildResult {
  bool ok = false;
  std::string error;           // "line N: what" when !ok
  std::vector<uint8_t> block;  // the sealed block when ok
};

BuildResult build_metalib(const std::string& description);

// Reads the description file and builds it; the error names the file.
BuildResult build_metalib_file(const std::string& path);

}  // namespace vyr_builder
