#pragma once
// Log sites of the helper's own components, at the three levels they use. The arguments are
// formatted only when the level is enabled.

#define HELPER_LOG_AT(level, ...) ((void)0)
#define HELPER_LOG_TRACE(...) HELPER_LOG_AT(TRACE, __VA_ARGS__)
#define HELPER_LOG_NOTICE(...) HELPER_LOG_AT(NOTICE, __VA_ARGS__)
#define HELPER_LOG_ERROR(...) HELPER_LOG_AT(ERROR, __VA_ARGS__)
