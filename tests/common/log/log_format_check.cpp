// Built by the compiler alone (no link) by two tests: as it stands it must
// compile; with QEL_LOG_FORMAT_MISMATCH it must fail, because a "{}" format
// text is checked against its arguments at compile time, as fmt::format is.
#include <string>

#include "log/logger.h"

void LogSites(const std::string& text, int number, const char* runtime_format) {
#ifdef QEL_LOG_FORMAT_MISMATCH
  BASE_LOG_NOTICE("[check]{:d}", text);
#else
  BASE_LOG_NOTICE("[check]{} {:d} {:>4}", text, number, u"wide");
  BASE_LOG_NOTICE(fmt::runtime(runtime_format), text);
  BASE_LOG_PRINTF(::base::kLogNotice, "[check]%s %d", text.c_str(), number);
#endif
}
