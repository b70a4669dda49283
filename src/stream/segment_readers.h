// All the segment readers the marker walk calls, for callers that want them
// together: the table segments, the application and comment segments, and
// the frame and scan headers.
#pragma once

#include "stream/app_segments.h"
#include "stream/frame_header.h"
#include "stream/table_segments.h"
