// The metalib "qos_ss": the server-side telemetry record types (13 metas,
// 15 macros), built from qos_ss_meta.vmd at build time and held as constant
// data. Host forms of its records: qos_records.h.
#pragma once

#include "vyr/vyr_metalib.h"

// The sealed block; valid for the whole run, read-only, never null.
const vyr_metalib* qos_ss_metalib();
// Its size in bytes (16570).
int qos_ss_metalib_size();
