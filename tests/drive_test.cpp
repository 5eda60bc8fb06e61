/*
 * Checks how the car answers to road and keys, with no window or event loop. The road status sets
 * the drag, key events set throttle, brake, steering state and direction, and drivestep turns
 * these into speed, wheel angle and the forward and yaw steps. A test begins from a fresh
 * drivestate and writes speed or angle straight into it, so no order between tests matters. Within
 * a test order does matter: brake force and reversing depend on the speed at the moment of the key
 * press.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/app.h"
#include "road/road.h"

namespace {

TEST(Drive, DragFollowsTheRoadStatus)
{
    // Statuses 2 and -2 lie outside the three named ones; both must give 0.5, not one of the road
    // drags.
    const struct {
        int status;
        float drag;
    } cases[] = {{ROAD_ON, 1.32f}, {ROAD_SHOULDER, 200}, {ROAD_OFF, 1000}, {2, 0.5f}, {-2, 0.5f}};
    for (const auto& c : cases) {
        drivestate s;
        dragchoice(s, c.status);
        EXPECT_EQ(s.drag, c.drag) << "status " << c.status;
    }
}

struct key {
    bool down;
    int sym;
};

// The frame is an origin and the ends of three unit axes, so a turn about point 0 in the x-y plane
// moves points 1 and 2 alone.
objrec indicator()
{
    objrec o{};
    const double f[4][3] = {{0.3, -0.4, 1}, {1.3, -0.4, 1}, {0.3, 0.6, 1}, {0.3, -0.4, 2}};
    for (int k = 0; k < 4; k++)
        o.fx[k] = f[k][0], o.fy[k] = f[k][1], o.fz[k] = f[k][2];
    return o;
}

// Events go in strictly in order, since the outcome depends on which key came last. Releasing a
// key takes no indicator, so only a press can turn it.
void press(drivestate& s, const std::vector<key>& keys, objrec& ind)
{
    for (const key& k : keys) {
        if (k.down)
            keydown(s, k.sym, ind);
        else
            keyup(s, k.sym);
    }
}

TEST(Drive, KeySequences)
{
    // clang-format off
    const struct {
        std::vector<key> keys;
        // One value serves both steering keys, 1 for right and -1 for left: the last press wins,
        // and releasing the key of the other side changes nothing.
        int steerkey;
        float throttle, brake;
    } cases[] = {
        {{{true, SDLK_RIGHT}}, 1, 0, 0},
        {{{true, SDLK_LEFT}}, -1, 0, 0},
        {{{true, SDLK_RIGHT}, {false, SDLK_RIGHT}}, 0, 0, 0},
        // Releasing left cancels the left state, though right is still held.
        {{{true, SDLK_RIGHT}, {true, SDLK_LEFT}, {false, SDLK_LEFT}}, 0, 0, 0},
        {{{true, SDLK_RIGHT}, {true, SDLK_LEFT}, {false, SDLK_RIGHT}}, -1, 0, 0},
        {{{true, SDLK_LEFT}, {true, SDLK_RIGHT}, {false, SDLK_RIGHT}}, 0, 0, 0},
        {{{true, SDLK_LCTRL}}, 0, 1000, 0},
        {{{true, SDLK_LCTRL}, {false, SDLK_RCTRL}}, 0, 1000, 0},
        {{{true, SDLK_LCTRL}, {false, SDLK_LCTRL}}, 0, 0, 0},
        {{{true, SDLK_LALT}}, 0, 0, 1200},
        {{{true, SDLK_LALT}, {false, SDLK_RALT}}, 0, 0, 1200},
        {{{true, SDLK_LALT}, {false, SDLK_LALT}}, 0, 0, 0},
        // The right-hand modifiers and every other key do nothing.
        {{{true, SDLK_RCTRL}, {true, SDLK_RALT}, {true, SDLK_RSHIFT}, {true, SDLK_UP},
          {true, SDLK_DOWN}, {true, SDLK_a}, {true, SDLK_RETURN}},
         0, 0, 0},
    };
    // clang-format on
    for (size_t i = 0; i < std::size(cases); i++) {
        drivestate s;
        objrec ind = indicator();
        press(s, cases[i].keys, ind);
        EXPECT_EQ(s.steerkey, cases[i].steerkey) << "case " << i;
        EXPECT_EQ(s.throttle, cases[i].throttle) << "case " << i;
        EXPECT_EQ(s.brake, cases[i].brake) << "case " << i;
        // No sequence holds left shift, the key that flips dir, so the direction must stay
        // forward.
        EXPECT_EQ(s.dir, 1) << "case " << i;
    }
}

TEST(Drive, BrakeForceIsFixedAtKeyDown)
{
    drivestate s;
    objrec ind = indicator();
    s.speed = 10;
    keydown(s, SDLK_LALT, ind);
    EXPECT_FLOAT_EQ(s.brake, 1260);  // 1200 (1 + 0.0005 * 100)
    drivestep(s, 0, 0.1f);
    EXPECT_LT(s.speed, 10);
    EXPECT_FLOAT_EQ(s.brake, 1260);
    // A new press takes the force from the speed of that moment: 1200 (1 + 0.0005 * 9) = 1205.4.
    s.speed = 3;
    keydown(s, SDLK_LALT, ind);
    EXPECT_FLOAT_EQ(s.brake, 1205.4f);
}

TEST(Drive, Acceleration)
{
    // The wanted accel is slope + (throttle - 500 - drag * speed * speed - brake) / 1000. In the
    // first row that is (1000 - 500 - 132) / 1000 = 0.368. Where the speed is held at 0, as in the
    // second row, accel still keeps its negative value.
    const struct {
        float slope, throttle, drag, speed, brake;
        float accel, after;  // after one step of 0.1 s
    } cases[] = {
        {0, 1000, 1.32f, 10, 0, 0.368f, 10.0368f},
        {0, 0, 1.32f, 0, 0, -0.5f, 0},  // the resistance never drives backward
        {0.5f, 0, 1.32f, 0, 0, 0, 0},   // a slope of 0.5 just holds the car
        {0.6f, 0, 1.32f, 0, 0, 0.1f, 0.01f},
        {-0.3f, 1000, 1.32f, 0, 0, 0.2f, 0.02f},
        {0, 1000, 1.32f, 5, 1200, -0.733f, 4.9267f},  // throttle and brake together
        {0, 1000, 200, 10, 0, -19.5f, 8.05f},         // the shoulder
        {0, 1000, 1000, 10, 0, -99.5f, 0.05f},        // off the road
    };
    for (const auto& c : cases) {
        drivestate s;
        s.throttle = c.throttle;
        s.drag = c.drag;
        s.speed = c.speed;
        s.brake = c.brake;
        drivestep(s, c.slope, 0.1f);
        EXPECT_NEAR(s.accel, c.accel, 1e-5) << "slope " << c.slope << " speed " << c.speed;
        EXPECT_NEAR(s.speed, c.after, 1e-5) << "slope " << c.slope << " speed " << c.speed;
        EXPECT_GE(s.speed, 0);
    }
}

TEST(Drive, SteeringLimitAndSpeedShrinkFrom2_7)
{
    // From 2.7 the limit is 0.1 / (0.37 * speed), so 10 gives 0.1 / 3.7. At 2.7 the divisor is
    // 0.999, which puts the limit a hair above 0.1.
    const struct {
        float speed, limit;
    } cases[] = {{0, 0.1f}, {2.69f, 0.1f}, {2.7f, 0.1f / 0.999f}, {10, 0.1f / 3.7f}};
    for (const auto& c : cases) {
        drivestate s;
        s.speed = c.speed;
        // A step of no length sets the limit without changing the speed.
        drivestep(s, 0, 0);
        EXPECT_NEAR(s.steerlim, c.limit, 1e-7) << c.speed;
        EXPECT_EQ(s.steerspeed, s.steerlim) << c.speed;
    }
    // The speed before the step decides, not the speed it reaches.
    drivestate s;
    s.speed = 2.69f;
    s.throttle = 1000;
    s.drag = 0;
    // An accel of 0.5 for 1 s ends at 3.19, where the limit would be about 0.085.
    drivestep(s, 0, 1);
    EXPECT_GT(s.speed, 2.7f);
    EXPECT_EQ(s.steerlim, 0.1f);
}

TEST(Drive, SteeringOutStopsAtTheLimit)
{
    drivestate s;
    s.speed = 1;
    s.steerkey = 1;
    // At this speed the wheel goes out 0.01 a step, so the tenth step reaches the limit and two
    // more must hold it there.
    for (int i = 1; i <= 9; i++) {
        drivestep(s, 0, 0.1f);
        EXPECT_NEAR(s.steer, 0.01f * i, 1e-6) << "step " << i;
        // The yaw comes from the angle and speed after the step; the car is coasting, so the old
        // speed would miss the tolerance.
        EXPECT_NEAR(s.yawstep, s.steer * s.speed * 0.1f, 1e-9);
    }
    for (int i = 10; i <= 12; i++)
        drivestep(s, 0, 0.1f);
    EXPECT_EQ(s.steer, 0.1f);
    EXPECT_EQ(s.steerrate, 0);

    // Above 2.7 m/s a larger angle is cut to the limit at once.
    s.speed = 10;
    drivestep(s, 0, 0.1f);
    EXPECT_NEAR(s.steer, 0.1f / 3.7f, 1e-7);
}

TEST(Drive, WheelComesBackFasterThanItGoesOut)
{
    // Towards the centre the wheel moves 0.015 a step, one and a half times the 0.01 outward:
    // -0.05 goes to -0.035, but 0.05 to 0.06.
    const struct {
        int key;
        float steer, after;
    } cases[] = {
        {1, -0.05f, -0.035f}, {1, 0.05f, 0.06f}, {-1, 0.05f, 0.035f}, {-1, -0.05f, -0.06f}};
    for (const auto& c : cases) {
        drivestate s;
        s.speed = 1;
        s.steerkey = c.key;
        s.steer = c.steer;
        drivestep(s, 0, 0.1f);
        EXPECT_NEAR(s.steer, c.after, 1e-7) << c.key << " " << c.steer;
    }
}

TEST(Drive, CentringSnapsWithoutCrossing)
{
    for (const float side : {1.0f, -1.0f}) {
        drivestate s;
        s.speed = 1;
        s.steer = 0.05f * side;
        // Steps of 0.015: from 0.02, 2.25 steps would cross the centre.
        const float want[] = {0.035f, 0.02f, 0};
        // 0.035 is just over 2.25 * 0.015 = 0.03375 and takes a full step; 0.02 is under it and
        // goes straight to 0, not to 0.005.
        for (const float w : want) {
            drivestep(s, 0, 0.1f);
            EXPECT_NEAR(s.steer, w * side, 1e-7);
        }
        EXPECT_EQ(s.steer, 0);
        EXPECT_EQ(s.steerrate, 0);
        drivestep(s, 0, 0.1f);
        EXPECT_EQ(s.steer, 0);
    }
}

TEST(Drive, StepsFollowTheDirection)
{
    for (const int dir : {1, -1}) {
        drivestate s;
        s.dir = dir;
        s.speed = 2;
        s.steer = 0.05f;
        s.steerkey = 1;
        s.drag = 0;
        s.throttle = 500;  // balances the resistance: the speed stays 2
        drivestep(s, 0, 0.1f);
        EXPECT_EQ(s.speed, 2);
        // The wheel turns to 0.06 in both directions; dir puts its sign on the steps alone.
        EXPECT_NEAR(s.fwdstep, dir * 0.2f, 1e-7);
        EXPECT_NEAR(s.yawstep, dir * 0.06f * 0.2f, 1e-8);
    }
}

TEST(Drive, ReverseOnlyAtRestTurnsTheIndicator)
{
    drivestate s;
    const objrec start = indicator();
    objrec ind = start;

    keydown(s, SDLK_LSHIFT, ind);
    EXPECT_EQ(s.dir, -1);
    // Half a turn (3.1416, not pi) clockwise about its own frame point 0.
    EXPECT_NEAR(ind.fx[1], 0.3 + std::cos(-3.1416), 1e-12);
    // The tolerance is tight enough to tell 3.1416 from pi, which would shift this by about 7e-6.
    EXPECT_NEAR(ind.fy[1], -0.4 + std::sin(-3.1416), 1e-12);
    EXPECT_EQ(ind.fx[0], start.fx[0]);
    EXPECT_EQ(ind.fy[0], start.fy[0]);

    // Rest means a speed of exactly 0: even 1e-30 keeps the direction and the indicator as they
    // are.
    for (const float moving : {0.5f, 1e-30f}) {
        const objrec before = ind;
        s.speed = moving;
        keydown(s, SDLK_LSHIFT, ind);
        EXPECT_EQ(s.dir, -1);
        EXPECT_EQ(ind.fx[1], before.fx[1]);
        EXPECT_EQ(ind.fy[1], before.fy[1]);
    }

    // The next toggle turns it back the other way.
    s.speed = 0;
    keydown(s, SDLK_LSHIFT, ind);
    EXPECT_EQ(s.dir, 1);
    // Two turns the same way would leave points about 1.5e-5 off, so this shows that the second
    // undoes the first.
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(ind.fx[k], start.fx[k], 1e-12);
        EXPECT_NEAR(ind.fy[k], start.fy[k], 1e-12);
        EXPECT_EQ(ind.fz[k], start.fz[k]);
    }
}

}  // namespace
