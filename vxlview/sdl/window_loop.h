// The one seam between vxlview and SDL: a window that shows the renderer's
// pictures of the unit turning through its facings, and the keys.
#pragma once

#include <string>

#include "vxlview/render.h"

// Runs until Escape or the window's close button. `name` is the main file's
// name for the title. Returns 0, or 4 when no window could be opened.
int RunViewWindow(const ViewScene& scene, ViewSettings view, const std::string& name);

// Shows a message in a box of its own when a display is reachable (vxlview
// started from the front end has no terminal); always on standard error.
void ReportProblem(const std::string& text, bool window_mode);
