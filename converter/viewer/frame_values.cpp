/*
 * Small helpers for the frame loop: the capped frame time, the display width by mode, and the
 * render size that the plus and minus keys adjust.
 */
#include "converter/viewer/frame_values.h"

double capped_frame_time(double dt) {
    return dt > kMaxFrameTime ? kMaxFrameTime : dt;
}

uint16_t display_width_for(uint8_t resolution) {
    static const uint16_t widths[] = {640, 800, 1024, 1280, 1600};
    return resolution < 5 ? widths[resolution] : 640;
}

double step_render_width(double setting, double dt, bool plus, bool minus, uint16_t display_width) {
    // Example: setting 300, dt 0.05 and plus held give 305; with both keys held they cancel.
    setting += dt * kRenderWidthPerSecond * (plus ? 1 : 0) - dt * kRenderWidthPerSecond * (minus ? 1 : 0);
    if (display_width < setting) {
        return display_width;
    }
    return setting < 0.0 ? 0.0 : setting;
}

FrameSize render_size(double setting, bool full_frame, uint16_t display_width) {
    FrameSize frame;
    if (full_frame) {
        frame.width = display_width;
        frame.height = static_cast<uint16_t>(display_width * 0.75);
    } else {
        frame.width = static_cast<uint16_t>(setting);
        frame.height = static_cast<uint16_t>(setting * 0.75);
    }
    // Example: width 640 gives cx 319.5, midway between pixels 0 and 639.
    frame.cx = (frame.width - 1) * 0.5;
    frame.cy = (frame.height - 1) * 0.5;
    return frame;
}
