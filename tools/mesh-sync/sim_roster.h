#pragma once
// The simulator's ten demo runners.

#include "sync/bib_table.h"

namespace mesh_sync::tool {

// A fresh copy for one station: bibs "101" to "110" with Last and First, nothing synced yet.
BibTable demo_roster();

}  // namespace mesh_sync::tool
