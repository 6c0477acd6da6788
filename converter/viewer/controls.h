// The key map: keys, mouse motion and the game controller's axes become the
// craft's control inputs, jet activations and fin angles, and settings of
// the view (chase offset, field of view, ball count, chase or cockpit).
//
// Keys are held in a 256-entry table indexed by Windows virtual-key code,
// 1 while down; the platform layer translates its own key codes to these.
#pragma once

#include <cstdint>

struct Camera;
struct Craft;

// Virtual-key codes the viewer reads. Letters and digits are their upper-case
// ASCII codes ('A', '0').
enum : uint8_t {
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F2 = 0x71,
    VK_OEM_1 = 0xBA,      // ; on a US keyboard
    VK_OEM_PLUS = 0xBB,   // = and +
    VK_OEM_COMMA = 0xBC,  // ,
    VK_OEM_MINUS = 0xBD,  // -
    VK_OEM_PERIOD = 0xBE, // .
    VK_OEM_2 = 0xBF,      // /
    VK_OEM_3 = 0xC0,      // `
    VK_OEM_4 = 0xDB,      // [
    VK_OEM_6 = 0xDD,      // ]
    VK_OEM_7 = 0xDE,      // '
};

constexpr int kKeyCount = 256;

// What the input devices report for one frame.
struct InputState {
    int32_t mouse_dx, mouse_dy; // motion since the last frame
    uint8_t mouse_buttons[2];   // left, right: nonzero while down
    uint8_t controller_found;
    // Axes in 0..65535 with the centre at 32768.
    int32_t controller_x, controller_y, controller_rz;
};

// One call per frame: keys, mouse and controller into the craft's inputs and
// jets, the camera's offset, field of view and mode, and ball_count.
void update_controls(double dt, const uint8_t keys[kKeyCount], const InputState& input, Craft& craft,
                     Camera& cam, uint32_t& ball_count);
