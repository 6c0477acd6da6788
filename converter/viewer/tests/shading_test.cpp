#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "converter/viewer/procedural_pictures.h"
#include "viewer_test_scene.h"

TEST(Shading, PixelThatSeesNothingGetsTheBackgroundExactly) {
    TestScene s;
    s.set_frame(16, 12);
    s.render();
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const auto c = s.colour(x, y);
            EXPECT_EQ(c[0], 120.0); // red is byte 2 of the sky's texel
            EXPECT_EQ(c[1], 80.0);
            EXPECT_EQ(c[2], 40.0);
        }
    }
}

TEST(Shading, GlossyFaceGivesItsPickupOnly) {
    // The square at distance 10 head-on, a light at the eye: the centre
    // pixel's surface faces the light (cos 1) at distance 10, so its diffuse
    // light is intensity / 100 on each channel; with specularity 0 nothing
    // is reflected and the pickup is diffuse light x colour, no background.
    TestScene s({{TestCorner{10, 2, -2, 0, 0}, TestCorner{10, -2, -2, 1, 0}, TestCorner{10, -2, 2, 1, 1}},
                 {TestCorner{10, 2, -2, 0, 0}, TestCorner{10, -2, 2, 1, 1}, TestCorner{10, 2, 2, 0, 1}}});
    s.material.glossiness = 0.5;
    s.material.diffuse[0] = 1.0;
    s.material.diffuse[1] = 0.5;
    s.material.diffuse[2] = 2.0;
    s.lights[0].position = {0, 0, 0};
    s.lights[0].intensity[0] = s.lights[0].intensity[1] = s.lights[0].intensity[2] = 10000.0;
    s.set_frame(41, 41);
    s.render();
    const auto c = s.colour(20, 20);
    EXPECT_NEAR(c[0], 100.0, 1e-9);
    EXPECT_NEAR(c[1], 50.0, 1e-9);
    EXPECT_NEAR(c[2], 200.0, 1e-9);
    // Off the face the sky, as before.
    EXPECT_EQ(s.colour(0, 0)[0], 120.0);
}

TEST(Shading, MirrorBallWhoseReflectionMissesAddsReflectivityTimesBackground) {
    // A sphere of radius 2 ahead at 10 (axis rows 0.5), mirror material with
    // specular 0.5 and a light at the eye. The centre beam hits head-on at 8
    // and comes straight back: it misses everything (the one ball is the one
    // it leaves) and takes the sky. The light lies on the turned beam's
    // line, so it gives no glare, only diffuse light.
    TestScene s;
    s.model.ball_count = 1;
    s.balls[0].centre = {10, 0, 0};
    s.balls[0].axes = Mat3{{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}};
    s.ball_material.maps = 0;
    s.ball_material.glossiness = 1.0;
    for (int c = 0; c < 3; ++c) {
        s.ball_material.specular[c] = 0.5;
        s.ball_material.diffuse[c] = 10.0 * (c + 1);
    }
    s.lights[0].position = {0, 0, 0};
    s.lights[0].intensity[0] = s.lights[0].intensity[1] = s.lights[0].intensity[2] = 6400.0;
    s.set_frame(41, 41);
    s.render();
    ReflectanceCache cache{-1, 0, 0, 0, 0};
    const double reflectivity = reflectance_lookup(reflectance_grid, cache, 1.0, 0.5);
    ASSERT_GT(reflectivity, 0.01);
    ASSERT_LT(reflectivity, 0.99);
    const double light = 6400.0 / 64.0 * (1.0 - reflectivity); // distance 8, cos 1
    const double sky[3] = {120.0, 80.0, 40.0};
    const auto c = s.colour(20, 20);
    for (int k = 0; k < 3; ++k) {
        const double pickup = light * 10.0 * (k + 1) * (1.0 - reflectivity);
        EXPECT_NEAR(c[k], pickup + reflectivity * sky[k], 1e-9) << k;
    }
}

TEST(Shading, ThreadedFrameIsIdenticalToTheSingleThreadOrder) {
    // Two mirror balls, the generated sky and glossy faces: every kind of
    // hit, shaded on one and on three threads.
    static ViewerPictures pictures;
    make_viewer_pictures(&pictures);
    auto make = [](TestScene& s) {
        s.background.panorama = &pictures.b;
        s.model.ball_count = 2;
        s.balls[0].centre = {30, 3, 0};
        s.balls[1].centre = {35, -3, 1};
        s.ball_material.glossiness = 1.0;
        for (double& c : s.ball_material.specular) c = 0.7;
        s.material.glossiness = 0.5;
        for (double& c : s.material.specular) c = 0.3;
        init_lights(s.lights);
        animate_lights(s.lights, 1.7);
        s.set_frame(64, 48);
    };
    TestScene one({{TestCorner{20, 6, -4, 0, 0}, TestCorner{20, -6, -4, 1, 0}, TestCorner{20, -6, 4, 1, 1}}});
    TestScene three({{TestCorner{20, 6, -4, 0, 0}, TestCorner{20, -6, -4, 1, 0}, TestCorner{20, -6, 4, 1, 1}}});
    make(one);
    make(three);
    one.render(1);
    three.render(3);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const auto a = one.colour(x, y);
            const auto b = three.colour(x, y);
            ASSERT_EQ(a[0], b[0]) << x << "," << y;
            ASSERT_EQ(a[1], b[1]) << x << "," << y;
            ASSERT_EQ(a[2], b[2]) << x << "," << y;
        }
    }
}

TEST(Presentation, RoundingAndClamping) {
    struct Case {
        double value, weight;
        uint8_t expected;
    } cases[] = {
        {254.6, 1.0, 255}, {300.0, 1.0, 255}, {0.4, 1.0, 0},   {127.5, 1.0, 128},
        {65600.0, 1.0, 255}, // would wrap in 16 bits
        {-3.0, 1.0, 0},      {NAN, 1.0, 0},   {100.0, 0.5, 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(present_channel(c.value, c.weight), c.expected) << c.value;
    }
    // The 32-bit pixels: blue, green, red, then a zero byte; the row pitch is respected.
    ColourAccumulator a{};
    double px[2 * 3] = {10.2, 20.6, 254.6, 0.4, 300.0, 1.0};
    a.pixels = px;
    a.width = 2;
    a.height = 1;
    a.weight = 1.0;
    uint8_t out[12];
    std::memset(out, 0xEE, sizeof out);
    copy_to_pixels(a, 2, 1, out, 12);
    const uint8_t expected[8] = {10, 21, 255, 0, 0, 255, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
    EXPECT_EQ(out[8], 0xEE);
}
