// The metalib "qos_cs": the client-to-server telemetry record types (19
// metas, 24 macros), built from qos_cs_meta.vmd at build time and held as
// constant data. Host forms of its records: qos_records.h.
#pragma once

#include "vyr/vyr_metalib.h"

// The sealed block; valid for the whole run, read-only, never null.
const vyr_metalib* qos_cs_metalib();
// Its size in bytes (20850).
int qos_cs_metalib_size();
