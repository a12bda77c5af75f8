#pragma once
// Log sites of the helper's own components, at the three levels they use (the logger's call
// pattern; arguments are formatted only when the level is enabled).

#include "log/logger.h"

#define HELPER_LOG_TRACE(...) BASE_LOG_TRACE(__VA_ARGS__)
#define HELPER_LOG_TRACE_PRINTF(...) BASE_LOG_PRINTF(::base::kLogTrace, __VA_ARGS__)
#define HELPER_LOG_NOTICE(...) BASE_LOG_NOTICE(__VA_ARGS__)
#define HELPER_LOG_ERROR(...) BASE_LOG_ERROR(__VA_ARGS__)
