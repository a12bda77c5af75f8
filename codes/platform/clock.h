#pragma once
// Placeholder so the platform target has a source until the foundation lands.
