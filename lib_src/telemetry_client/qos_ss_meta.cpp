#include "telemetry_client/qos_ss_meta.h"

// Generated from qos_ss_meta.vmd by the build (vyr_builder).
extern const unsigned char qos_ss_metalib_block[];
extern const int qos_ss_metalib_block_size;

const vyr_metalib* qos_ss_metalib() { return reinterpret_cast<const vyr_metalib*>(qos_ss_metalib_block); }
int qos_ss_metalib_size() { return qos_ss_metalib_block_size; }
