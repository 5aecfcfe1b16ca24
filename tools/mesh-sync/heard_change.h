#pragma once
// What a station prints for a change the mesh brought: which fact of which runner, and who
// sent it, so that an operator can tell a new check-in from an old one passed on by a resend.

#include <string>

#include "sync/record_line.h"

namespace mesh_sync::tool {

// "101 in at Start line 02:50 (from Aid3's resend)", "104 comment: blister (from B)".
std::string describe_heard(const RecordLine& line);

}  // namespace mesh_sync::tool
