#include "telemetry_client/qos_cs_meta.h"

// Generated from qos_cs_meta.vmd by the build (vyr_builder).
extern const unsigned char qos_cs_metalib_block[];
extern const int qos_cs_metalib_block_size;

const vyr_metalib* qos_cs_metalib() { return reinterpret_cast<const vyr_metalib*>(qos_cs_metalib_block); }
int qos_cs_metalib_size() { return qos_cs_metalib_block_size; }
